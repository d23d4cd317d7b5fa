/*
 * Keeps the knowledge graph as two vectors, nodes and edges, whose indexes are their ids. Every
 * node has a unique string key: "file:", "folder:", "project:" or "package:" plus a path or name
 * for those kinds, and otherwise a symbol's, community's or process's own id. That key is handed
 * to texts_ and indexed in key_index_, and by_kind_ lists each kind's ids in insertion order. Each
 * edge is prepended to its source's outgoing chain and to its target's incoming chain. The add_
 * methods either create missing endpoints or skip unknown ones, and the list_ methods rebuild
 * plain records from the edges.
 */
#include "graph/knowledge_graph.hpp"

#include <algorithm>
#include <stdexcept>

namespace vantrell {

namespace {
// Node keys are these prefixes followed by a path or name, such as "file:src/main.cpp", so a file
// and a folder with the same path stay distinct nodes.
constexpr std::string_view kFilePrefix = "file:";
constexpr std::string_view kFolderPrefix = "folder:";
constexpr std::string_view kProjectPrefix = "project:";
constexpr std::string_view kPackagePrefix = "package:";

// The part of `key` after `prefix` when it spells exactly prefix + text.
std::optional<std::string_view> suffix_if(std::string_view key, std::string_view prefix, std::string_view text) {
    if (key.size() == prefix.size() + text.size() && key.starts_with(prefix) && key.ends_with(text)) {
        return key.substr(prefix.size());
    }
    return std::nullopt;
}
}  // namespace

// A key without the prefix comes back whole.
std::string_view strip_key_prefix(std::string_view key, std::string_view prefix) {
    return key.starts_with(prefix) ? key.substr(prefix.size()) : key;
}

// Rebuilds a payload so that every text it holds points into texts_ rather than into the caller's
// strings. An id equal to the key reuses the key itself.
GraphNode KnowledgeGraph::pooled(const GraphNode& payload, std::string_view key) {
    // A path or name that the key spells again is shared with the key instead of
    // being stored twice, and becomes the copy later texts of it resolve to.
    const auto keyed = [&](std::string_view prefix, std::string_view text) {
        if (const auto part = suffix_if(key, prefix, text)) return texts_.adopt(*part);
        return texts_.intern(text);
    };
    return std::visit(
        [&](const auto& p) -> GraphNode {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, FileEntry>) {
                return FileEntry{keyed(kFilePrefix, p.path), pooled(p.language), p.size, p.lines};
            } else if constexpr (std::is_same_v<T, FolderEntry>) {
                return FolderEntry{keyed(kFolderPrefix, p.path), p.file_count};
            } else if constexpr (std::is_same_v<T, StoredSymbol>) {
                SymbolRun& run = symbol_run_;
                return StoredSymbol{key == p.id ? key : texts_.intern(p.id), texts_.intern(p.name), p.kind,
                                    pooled_again(p.file, run.pooled_file), p.visibility,
                                    pooled_again(p.parent, run.pooled_parent),
                                    pooled_again(p.language, run.pooled_language), p.line, p.exported, p.end_line};
            } else if constexpr (std::is_same_v<T, CommunityNode>) {
                return CommunityNode{key == p.id ? key : texts_.intern(p.id), texts_.intern(p.label),
                                     texts_.intern(p.primary_language), p.cohesion};
            } else if constexpr (std::is_same_v<T, ProcessNode>) {
                return ProcessNode{key == p.id ? key : texts_.intern(p.id), texts_.intern(p.entry),
                                   texts_.intern(p.terminal), texts_.intern(p.process_type), p.total_confidence};
            } else if constexpr (std::is_same_v<T, PackageNode>) {
                return PackageNode{keyed(kPackagePrefix, p.name)};
            } else {
                return ProjectNode{keyed(kProjectPrefix, p.path)};
            }
        },
        payload);
}

// The first payload under a key stays: a later call with the same key returns the existing id and
// ignores its payload. Ids stay below kNoId, the value that marks an empty edge chain.
NodeId KnowledgeGraph::get_or_add_node(std::string_view key, const GraphNode& payload) {
    if (const NodeId* known = key_index_.find(key)) return *known;
    if (nodes_.size() >= kNoId) throw std::length_error("knowledge graph node limit reached");
    const auto id = static_cast<NodeId>(nodes_.size());
    // The key is stored before the payload is pooled, so pooled can share its text with the stored
    // key.
    const std::string_view stored = texts_.store(key);
    GraphNode own = pooled(payload, stored);
    // The variant's alternative index picks the list in by_kind_ that this id joins.
    const auto kind = own.index();
    nodes_.push_back(NodeSlot{stored, kNoId, kNoId, std::move(own)});
    by_kind_[kind].push_back(id);
    key_index_.insert(stored, id);
    return id;
}

template <class MakePayload>
NodeId KnowledgeGraph::get_or_add_prefixed(std::string_view prefix, std::string_view name, MakePayload&& make) {
    // scratch_key_ is reused for every prefixed lookup, so no fresh string is built each time.
    // make runs only on a miss, and get_or_add_node stores its own copy of the key.
    scratch_key_.assign(prefix).append(name);
    if (const NodeId* known = key_index_.find(scratch_key_)) return *known;
    return get_or_add_node(scratch_key_, make(name));
}

EdgeId KnowledgeGraph::add_edge(NodeId source, NodeId target, const GraphEdge& payload) {
    // Both endpoints must already exist. The edge count has the same kNoId bound as the node
    // count.
    if (source >= nodes_.size() || target >= nodes_.size()) throw std::out_of_range("edge endpoint is not a node");
    if (edges_.size() >= kNoId) throw std::length_error("knowledge graph edge limit reached");
    const auto id = static_cast<EdgeId>(edges_.size());
    // Only the edge kinds that carry texts are rebuilt, interning those texts; the other kinds are
    // copied as they are.
    GraphEdge own = std::visit(
        [&](const auto& e) -> GraphEdge {
            using T = std::decay_t<decltype(e)>;
            if constexpr (std::is_same_v<T, ImportsEdge>) {
                return ImportsEdge{texts_.intern(e.statement)};
            } else if constexpr (std::is_same_v<T, ReferencesProjectEdge>) {
                return ReferencesProjectEdge{texts_.intern(e.type)};
            } else if constexpr (std::is_same_v<T, ReferencesPackageEdge>) {
                return ReferencesPackageEdge{texts_.intern(e.version)};
            } else {
                return e;
            }
        },
        payload);
    // The new edge links to the current heads of both chains and then becomes their head, so each
    // chain runs from the newest edge back to the oldest.
    edges_.push_back(EdgeSlot{source, target, nodes_[source].first_out, nodes_[target].first_in, std::move(own)});
    nodes_[source].first_out = id;
    nodes_[target].first_in = id;
    return id;
}

std::optional<NodeId> KnowledgeGraph::find(std::string_view key) const {
    if (const NodeId* known = key_index_.find(key)) return *known;
    return std::nullopt;
}

// An existing file node keeps its payload; set_file_measure is how its size and lines change
// later.
NodeId KnowledgeGraph::add_file(const FileEntry& entry) {
    return get_or_add_prefixed(kFilePrefix, entry.path, [&](std::string_view) { return entry; });
}

void KnowledgeGraph::set_file_measure(NodeId id, std::uint64_t size, std::uint64_t lines) {
    // id must name an existing node. A node of another kind is left as it is.
    if (auto* f = std::get_if<FileEntry>(&nodes_[id].payload)) {
        f->size = size;
        f->lines = lines;
    }
}

NodeId KnowledgeGraph::add_folder(const FolderEntry& entry) {
    return get_or_add_prefixed(kFolderPrefix, entry.path, [&](std::string_view) { return entry; });
}

NodeId KnowledgeGraph::add_symbol(const StoredSymbol& symbol) {
    const NodeId sym = get_or_add_node(symbol.id, symbol);
    // A key, once given, names the same node for good.
    if (symbol_run_.file_node == kNoId || symbol.file != symbol_run_.file) {
        symbol_run_.file_node = get_or_add_prefixed(kFilePrefix, symbol.file, [&](std::string_view path) {
            return FileEntry{path, symbol.language, 0, 0};
        });
        // The path is copied because symbol.file is compared on the next call, when the string it
        // views may be gone.
        symbol_run_.file.assign(symbol.file);
    }
    add_edge(symbol_run_.file_node, sym, DefinesEdge{});
    return sym;
}

void KnowledgeGraph::add_file_import(const FileImport& import) {
    // Import endpoints missing from the graph are created as files with no language and zero
    // measures.
    const auto unlisted = [](std::string_view path) { return FileEntry{path, std::nullopt, 0, 0}; };
    const NodeId from = get_or_add_prefixed(kFilePrefix, import.from, unlisted);
    const NodeId to = get_or_add_prefixed(kFilePrefix, import.to, unlisted);
    add_edge(from, to, ImportsEdge{import.statement});
}

void KnowledgeGraph::add_project_reference(const ProjectRef& ref) {
    const auto project = [](std::string_view path) { return ProjectNode{path}; };
    const NodeId from = get_or_add_prefixed(kProjectPrefix, ref.from, project);
    const NodeId to = get_or_add_prefixed(kProjectPrefix, ref.to, project);
    add_edge(from, to, ReferencesProjectEdge{ref.type});
}

void KnowledgeGraph::add_package_reference(const PackageRef& ref) {
    const NodeId project = get_or_add_prefixed(kProjectPrefix, ref.project, [](std::string_view path) {
        return ProjectNode{path};
    });
    const NodeId package = get_or_add_prefixed(kPackagePrefix, ref.package, [](std::string_view name) {
        return PackageNode{name};
    });
    add_edge(project, package, ReferencesPackageEdge{ref.version});
}

void KnowledgeGraph::add_call(std::string_view caller, std::string_view callee, const CallEdge& edge) {
    // Unlike imports, a call whose caller or callee key is unknown is dropped, and no nodes are
    // created for it.
    const auto from = find(caller);
    if (!from) return;
    const auto to = find(callee);
    if (!to) return;
    add_edge(*from, *to, edge);
}

NodeId KnowledgeGraph::add_community_node(const CommunityEntry& community) {
    return get_or_add_node(community.id,
                           CommunityNode{community.id, community.label, community.primary_language, community.cohesion});
}

void KnowledgeGraph::add_community(const CommunityEntry& community) {
    const NodeId node = add_community_node(community);
    // Members whose keys are unknown are skipped; the community node is created regardless.
    for (const auto member : community.members) {
        if (const auto m = find(member)) add_edge(*m, node, MemberOfEdge{});
    }
}

// The same, with members already resolved to node ids; an empty entry is skipped.
void KnowledgeGraph::add_community(const CommunityEntry& community, std::span<const std::optional<NodeId>> member_nodes) {
    const NodeId node = add_community_node(community);
    for (const auto m : member_nodes) {
        if (m) add_edge(*m, node, MemberOfEdge{});
    }
}

void KnowledgeGraph::add_process(const ProcessEntry& process) {
    const NodeId node = get_or_add_node(process.id, ProcessNode{process.id, process.entry, process.terminal,
                                                                process.process_type, process.total_confidence});
    // Each step edge keeps its index in process.steps even when an earlier step is skipped: steps
    // a, b and c with b unknown give positions 0 and 2.
    for (std::size_t i = 0; i < process.steps.size(); ++i) {
        if (const auto s = find(process.steps[i])) add_edge(node, *s, HasStepEdge{i});
    }
}

std::vector<CallRow> KnowledgeGraph::list_calls() const {
    std::vector<CallRow> out;
    // Counting the Calls edges first lets the vector be sized once.
    out.reserve(static_cast<std::size_t>(std::count_if(
        edges_.begin(), edges_.end(), [](const EdgeSlot& e) { return e.kind() == EdgeKind::Calls; })));
    for (const auto& e : edges_) {
        if (const auto* c = std::get_if<CallEdge>(&e.payload)) {
            out.push_back(CallRow{node_key(e.source), node_key(e.target), *c});
        }
    }
    return out;
}

std::vector<FileImport> KnowledgeGraph::list_file_imports() const {
    std::vector<FileImport> out;
    for (const auto& e : edges_) {
        if (const auto* i = std::get_if<ImportsEdge>(&e.payload)) {
            // Endpoint keys lose their "file:" prefix, giving back the paths that were passed to
            // add_file_import.
            out.push_back(FileImport{strip_key_prefix(node_key(e.source), kFilePrefix),
                                     strip_key_prefix(node_key(e.target), kFilePrefix), i->statement});
        }
    }
    return out;
}

std::vector<ProjectRef> KnowledgeGraph::list_project_references() const {
    std::vector<ProjectRef> out;
    for (const auto& e : edges_) {
        if (const auto* r = std::get_if<ReferencesProjectEdge>(&e.payload)) {
            out.push_back(ProjectRef{strip_key_prefix(node_key(e.source), kProjectPrefix),
                                     strip_key_prefix(node_key(e.target), kProjectPrefix), r->type});
        }
    }
    return out;
}

std::vector<PackageRef> KnowledgeGraph::list_package_references() const {
    std::vector<PackageRef> out;
    for (const auto& e : edges_) {
        if (const auto* r = std::get_if<ReferencesPackageEdge>(&e.payload)) {
            std::string_view package;
            // The package name comes from the target's PackageNode payload, else from its key
            // without "package:".
            if (const auto* p = std::get_if<PackageNode>(&nodes_[e.target].payload)) {
                package = p->name;
            } else {
                package = strip_key_prefix(node_key(e.target), kPackagePrefix);
            }
            out.push_back(PackageRef{strip_key_prefix(node_key(e.source), kProjectPrefix), package, r->version});
        }
    }
    return out;
}

std::vector<CommunityEntry> KnowledgeGraph::list_communities() const {
    std::vector<CommunityEntry> out;
    for (const NodeId id : nodes_of_kind(NodeKind::Community)) {
        const auto& c = std::get<CommunityNode>(nodes_[id].payload);
        CommunityEntry entry{c.id, c.label, {}, c.primary_language, c.cohesion};
        // The members are the sources of the community's incoming MemberOf edges.
        for_each_in(id, [&](EdgeId, const EdgeSlot& e) {
            if (e.kind() == EdgeKind::MemberOf) entry.members.push_back(node_key(e.source));
        });
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<ProcessEntry> KnowledgeGraph::list_processes() const {
    std::vector<ProcessEntry> out;
    for (const NodeId id : nodes_of_kind(NodeKind::Process)) {
        const auto& p = std::get<ProcessNode>(nodes_[id].payload);
        std::vector<std::pair<std::uint64_t, NodeId>> steps;
        for_each_out(id, [&](EdgeId, const EdgeSlot& e) {
            if (const auto* s = std::get_if<HasStepEdge>(&e.payload)) steps.emplace_back(s->position, e.target);
        });
        // Steps are put back in position order. stable_sort keeps equal positions in the order the
        // chain yields them.
        std::stable_sort(steps.begin(), steps.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ProcessEntry entry{p.id, p.entry, p.terminal, {}, p.process_type, p.total_confidence};
        entry.steps.reserve(steps.size());
        for (const auto& s : steps) entry.steps.push_back(node_key(s.second));
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::pair<std::string_view, CallEdge>> KnowledgeGraph::calls_from(std::string_view key) const {
    std::vector<std::pair<std::string_view, CallEdge>> out;
    // An unknown key gives an empty list.
    if (const auto id = find(key)) {
        for_each_out(*id, [&](EdgeId, const EdgeSlot& e) {
            if (const auto* c = std::get_if<CallEdge>(&e.payload)) out.emplace_back(node_key(e.target), *c);
        });
    }
    return out;
}

std::vector<std::pair<std::string_view, CallEdge>> KnowledgeGraph::calls_to(std::string_view key) const {
    std::vector<std::pair<std::string_view, CallEdge>> out;
    if (const auto id = find(key)) {
        for_each_in(*id, [&](EdgeId, const EdgeSlot& e) {
            if (const auto* c = std::get_if<CallEdge>(&e.payload)) out.emplace_back(node_key(e.source), *c);
        });
    }
    return out;
}

template <class T>
std::vector<T> KnowledgeGraph::payloads_of(NodeKind kind) const {
    std::vector<T> out;
    const auto& ids = nodes_of_kind(kind);
    out.reserve(ids.size());
    // std::get throws bad_variant_access if an id listed under `kind` holds another alternative.
    for (const NodeId id : ids) out.push_back(std::get<T>(nodes_[id].payload));
    return out;
}

std::vector<FileEntry> KnowledgeGraph::files() const { return payloads_of<FileEntry>(NodeKind::File); }
std::vector<FolderEntry> KnowledgeGraph::folders() const { return payloads_of<FolderEntry>(NodeKind::Folder); }
std::vector<StoredSymbol> KnowledgeGraph::symbols() const { return payloads_of<StoredSymbol>(NodeKind::Symbol); }

}  // namespace vantrell
