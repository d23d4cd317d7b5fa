#pragma once
// The knowledge graph: nodes and edges in insertion order, one key space for all
// node kinds, and per-node edge lists that iterate from the newest edge to the oldest.
//
// graph/ is the floor the analysis stands on: the graph, its records and
// vocabularies, and the symbol indexes. It reads nothing but what it is handed
// and includes only util/; it is written by the phases on the pipeline's
// thread and read by everything above, never by a worker thread.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "graph/records.hpp"
#include "util/open_table.hpp"
#include "util/strings.hpp"
#include "util/text_pool.hpp"

namespace vantrell {

using NodeId = std::uint32_t;
using EdgeId = std::uint32_t;
inline constexpr std::uint32_t kNoId = 0xFFFFFFFFu;

enum class NodeKind : std::uint8_t { File, Folder, Symbol, Community, Process, Package, Project };
enum class EdgeKind : std::uint8_t { Defines, Imports, Calls, ReferencesProject, ReferencesPackage, MemberOf, HasStep };

// Community and process nodes keep everything but their member and step lists,
// which live on as MemberOf and HasStep edges.
struct CommunityNode {
    std::string_view id;
    std::string_view label;
    std::string_view primary_language;
    double cohesion = 0.0;
};
struct ProcessNode {
    std::string_view id;
    std::string_view entry;
    std::string_view terminal;
    std::string_view process_type;
    double total_confidence = 0.0;
};
struct PackageNode {
    std::string_view name;
};
struct ProjectNode {
    std::string_view path;
};

// Alternatives in NodeKind order.
using GraphNode = std::variant<FileEntry, FolderEntry, StoredSymbol, CommunityNode, ProcessNode, PackageNode, ProjectNode>;

struct DefinesEdge {};
struct ImportsEdge {
    std::string_view statement;
};
struct ReferencesProjectEdge {
    std::string_view type;
};
struct ReferencesPackageEdge {
    std::string_view version;
};
struct MemberOfEdge {};
struct HasStepEdge {
    std::uint64_t position = 0;
};

// Alternatives in EdgeKind order.
using GraphEdge = std::variant<DefinesEdge, ImportsEdge, CallEdge, ReferencesProjectEdge, ReferencesPackageEdge, MemberOfEdge, HasStepEdge>;

class KnowledgeGraph {
public:
    struct EdgeSlot {
        NodeId source;
        NodeId target;
        EdgeId next_out;  // next older edge in the source's outgoing list
        EdgeId next_in;   // next older edge in the target's incoming list
        GraphEdge payload;
        EdgeKind kind() const { return static_cast<EdgeKind>(payload.index()); }
    };

    KnowledgeGraph() = default;
    KnowledgeGraph(const KnowledgeGraph&) = delete;
    KnowledgeGraph& operator=(const KnowledgeGraph&) = delete;
    KnowledgeGraph(KnowledgeGraph&&) = default;
    KnowledgeGraph& operator=(KnowledgeGraph&&) = default;

    // --- core operations ---
    // Returns the node under `key`, adding it with `payload` when the key is new.
    // An existing node keeps its payload, whatever kind either one is. The
    // payload's texts are copied into the graph's pool.
    NodeId get_or_add_node(std::string_view key, const GraphNode& payload);
    EdgeId add_edge(NodeId source, NodeId target, const GraphEdge& payload);

    std::optional<NodeId> find(std::string_view key) const;
    std::string_view node_key(NodeId id) const { return nodes_[id].key; }
    // Every text the graph hands out lives here; views stay valid while the graph does.
    TextPool& texts() { return texts_; }
    NodeKind node_kind(NodeId id) const { return static_cast<NodeKind>(nodes_[id].payload.index()); }
    const GraphNode& node(NodeId id) const { return nodes_[id].payload; }
    std::size_t node_count() const { return nodes_.size(); }
    std::size_t edge_count() const { return edges_.size(); }
    // Room for `more` edges beyond those held, for a phase that knows how many it may add.
    void reserve_edges(std::size_t more) { edges_.reserve(edges_.size() + more); }
    const EdgeSlot& edge(EdgeId id) const { return edges_[id]; }

    // Payload accessors: nullptr when the node is of another kind.
    const FileEntry* file(NodeId id) const { return std::get_if<FileEntry>(&nodes_[id].payload); }
    const FolderEntry* folder(NodeId id) const { return std::get_if<FolderEntry>(&nodes_[id].payload); }
    const StoredSymbol* symbol(NodeId id) const { return std::get_if<StoredSymbol>(&nodes_[id].payload); }

    // Edge lists of one node, newest edge first: f(EdgeId, const EdgeSlot&).
    template <class F>
    void for_each_out(NodeId id, F&& f) const {
        for (EdgeId e = nodes_[id].first_out; e != kNoId; e = edges_[e].next_out) f(e, edges_[e]);
    }
    template <class F>
    void for_each_in(NodeId id, F&& f) const {
        for (EdgeId e = nodes_[id].first_in; e != kNoId; e = edges_[e].next_in) f(e, edges_[e]);
    }

    // Node ids of one kind, in NodeId order.
    const std::vector<NodeId>& nodes_of_kind(NodeKind kind) const { return by_kind_[static_cast<std::size_t>(kind)]; }
    std::size_t count(NodeKind kind) const { return nodes_of_kind(kind).size(); }

    // --- writers ---
    NodeId add_file(const FileEntry& entry);
    // What a file holds is known only once it has been read, after the walk that
    // created its node: size and lines then describe the bytes that were read,
    // even when the file changed since the walk.
    void set_file_measure(NodeId id, std::uint64_t size, std::uint64_t lines);
    NodeId add_folder(const FolderEntry& entry);
    // Symbol node keyed by its id, its file's node when missing, and a Defines edge.
    NodeId add_symbol(const StoredSymbol& symbol);
    void add_file_import(const FileImport& import);
    void add_project_reference(const ProjectRef& ref);
    void add_package_reference(const PackageRef& ref);
    // Adds nothing when either key is unknown.
    void add_call(std::string_view caller, std::string_view callee, const CallEdge& edge);
    void add_community(const CommunityEntry& community);
    // The same with the node of each member already found (nullopt where none is).
    void add_community(const CommunityEntry& community, std::span<const std::optional<NodeId>> member_nodes);
    void add_process(const ProcessEntry& process);

    // Sites binding left unresolved; once any list is kept (even an empty one)
    // the document carries it.
    void keep_unresolved_calls() { unresolved_kept_ = true; }
    void add_unresolved_call(const UnresolvedCall& call) {
        unresolved_.push_back(UnresolvedCall{texts_.intern(call.file), call.line, texts_.intern(call.caller),
                                             texts_.intern(call.callee)});
    }
    bool unresolved_calls_kept() const { return unresolved_kept_; }
    const std::vector<UnresolvedCall>& unresolved_calls() const { return unresolved_; }

    // --- views (each returns a new list) ---
    std::vector<CallRow> list_calls() const;
    std::vector<FileImport> list_file_imports() const;
    std::vector<ProjectRef> list_project_references() const;
    std::vector<PackageRef> list_package_references() const;
    // Communities and processes in the order they were added, so two runs over the
    // same tree list them identically.
    std::vector<CommunityEntry> list_communities() const;
    std::vector<ProcessEntry> list_processes() const;
    std::vector<std::pair<std::string_view, CallEdge>> calls_from(std::string_view key) const;
    std::vector<std::pair<std::string_view, CallEdge>> calls_to(std::string_view key) const;
    std::vector<FileEntry> files() const;
    std::vector<FolderEntry> folders() const;
    std::vector<StoredSymbol> symbols() const;

private:
    std::vector<UnresolvedCall> unresolved_;
    bool unresolved_kept_ = false;
    struct NodeSlot {
        std::string_view key;  // in texts_
        EdgeId first_out = kNoId;
        EdgeId first_in = kNoId;
        GraphNode payload;
    };

    template <class T>
    std::vector<T> payloads_of(NodeKind kind) const;
    NodeId add_community_node(const CommunityEntry& community);
    // The payload with its texts moved into the pool; `key` is the node's pooled key.
    GraphNode pooled(const GraphNode& payload, std::string_view key);
    std::optional<std::string_view> pooled(std::optional<std::string_view> text) {
        if (!text) return std::nullopt;
        return texts_.intern(*text);
    }
    // The pooled copy of `text`, by way of `last`, the copy handed out for this
    // field the time before: interned texts never change their copy.
    std::string_view pooled_again(std::string_view text, std::string_view& last) {
        if (last.data() == nullptr || text != last) last = texts_.intern(text);
        return last;
    }
    std::optional<std::string_view> pooled_again(std::optional<std::string_view> text, std::string_view& last) {
        if (!text) return std::nullopt;
        return pooled_again(*text, last);
    }
    // The node under "<prefix><name>", created with the payload make(name view) when new.
    template <class MakePayload>
    NodeId get_or_add_prefixed(std::string_view prefix, std::string_view name, MakePayload&& make);

    TextPool texts_;
    std::vector<NodeSlot> nodes_;
    std::vector<EdgeSlot> edges_;
    ViewTable<NodeId> key_index_;
    std::vector<NodeId> by_kind_[7];
    std::string scratch_key_;
    // Symbols arrive file by file, several to a type: their file's node and the
    // texts that repeat from one to the next are found without a lookup.
    struct SymbolRun {
        std::string file;  // whose node is file_node
        NodeId file_node = kNoId;
        std::string_view pooled_file, pooled_parent, pooled_language;
    } symbol_run_;
};

// The text after a fixed key prefix, or the key itself when it lacks the prefix.
std::string_view strip_key_prefix(std::string_view key, std::string_view prefix);

}  // namespace vantrell
