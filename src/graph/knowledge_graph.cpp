#include "graph/knowledge_graph.hpp"

#include <algorithm>
#include <stdexcept>

namespace vantrell {

std::string_view strip_key_prefix(std::string_view key, std::string_view prefix) {
    return key.starts_with(prefix) ? key.substr(prefix.size()) : key;
}

NodeId KnowledgeGraph::get_or_add_node(std::string_view key, GraphNode payload) {
    if (auto it = key_index_.find(key); it != key_index_.end()) return it->second;
    if (nodes_.size() >= kNoId) throw std::length_error("knowledge graph node limit reached");
    const auto id = static_cast<NodeId>(nodes_.size());
    const std::string& stored = keys_.emplace_back(key);
    const auto kind = payload.index();
    nodes_.push_back(NodeSlot{&stored, kNoId, kNoId, std::move(payload)});
    by_kind_[kind].push_back(id);
    key_index_.emplace(std::string_view(stored), id);
    return id;
}

EdgeId KnowledgeGraph::add_edge(NodeId source, NodeId target, GraphEdge payload) {
    if (source >= nodes_.size() || target >= nodes_.size()) throw std::out_of_range("edge endpoint is not a node");
    if (edges_.size() >= kNoId) throw std::length_error("knowledge graph edge limit reached");
    const auto id = static_cast<EdgeId>(edges_.size());
    edges_.push_back(EdgeSlot{source, target, nodes_[source].first_out, nodes_[target].first_in, std::move(payload)});
    nodes_[source].first_out = id;
    nodes_[target].first_in = id;
    return id;
}

std::optional<NodeId> KnowledgeGraph::find(std::string_view key) const {
    if (auto it = key_index_.find(key); it != key_index_.end()) return it->second;
    return std::nullopt;
}

NodeId KnowledgeGraph::add_file(const FileEntry& entry) {
    return get_or_add_node("file:" + entry.path, entry);
}

NodeId KnowledgeGraph::add_folder(const FolderEntry& entry) {
    return get_or_add_node("folder:" + entry.path, entry);
}

NodeId KnowledgeGraph::add_symbol(const StoredSymbol& symbol) {
    const NodeId sym = get_or_add_node(symbol.id, symbol);
    const NodeId file = get_or_add_node("file:" + symbol.file, FileEntry{symbol.file, symbol.language, 0, 0});
    add_edge(file, sym, DefinesEdge{});
    return sym;
}

void KnowledgeGraph::add_file_import(const FileImport& import) {
    const NodeId from = get_or_add_node("file:" + import.from, FileEntry{import.from, std::nullopt, 0, 0});
    const NodeId to = get_or_add_node("file:" + import.to, FileEntry{import.to, std::nullopt, 0, 0});
    add_edge(from, to, ImportsEdge{import.statement});
}

void KnowledgeGraph::add_project_reference(const ProjectRef& ref) {
    const NodeId from = get_or_add_node("project:" + ref.from, ProjectNode{ref.from});
    const NodeId to = get_or_add_node("project:" + ref.to, ProjectNode{ref.to});
    add_edge(from, to, ReferencesProjectEdge{ref.type});
}

void KnowledgeGraph::add_package_reference(const PackageRef& ref) {
    const NodeId project = get_or_add_node("project:" + ref.project, ProjectNode{ref.project});
    const NodeId package = get_or_add_node("package:" + ref.package, PackageNode{ref.package});
    add_edge(project, package, ReferencesPackageEdge{ref.version});
}

void KnowledgeGraph::add_call(std::string_view caller, std::string_view callee, const CallEdge& edge) {
    const auto from = find(caller);
    if (!from) return;
    const auto to = find(callee);
    if (!to) return;
    add_edge(*from, *to, edge);
}

void KnowledgeGraph::add_community(const CommunityEntry& community) {
    const NodeId node = get_or_add_node(
        community.id, CommunityNode{community.id, community.label, community.primary_language, community.cohesion});
    for (const auto& member : community.members) {
        if (const auto m = find(member)) add_edge(*m, node, MemberOfEdge{});
    }
}

void KnowledgeGraph::add_process(const ProcessEntry& process) {
    const NodeId node = get_or_add_node(process.id, ProcessNode{process.id, process.entry, process.terminal,
                                                                process.process_type, process.total_confidence});
    for (std::size_t i = 0; i < process.steps.size(); ++i) {
        if (const auto s = find(process.steps[i])) add_edge(node, *s, HasStepEdge{i});
    }
}

std::vector<CallRow> KnowledgeGraph::list_calls() const {
    std::vector<CallRow> out;
    for (const auto& e : edges_) {
        if (const auto* c = std::get_if<CallEdge>(&e.payload)) {
            out.push_back(CallRow{std::string(node_key(e.source)), std::string(node_key(e.target)), *c});
        }
    }
    return out;
}

std::vector<FileImport> KnowledgeGraph::list_file_imports() const {
    std::vector<FileImport> out;
    for (const auto& e : edges_) {
        if (const auto* i = std::get_if<ImportsEdge>(&e.payload)) {
            out.push_back(FileImport{std::string(strip_key_prefix(node_key(e.source), "file:")),
                                     std::string(strip_key_prefix(node_key(e.target), "file:")), i->statement});
        }
    }
    return out;
}

std::vector<ProjectRef> KnowledgeGraph::list_project_references() const {
    std::vector<ProjectRef> out;
    for (const auto& e : edges_) {
        if (const auto* r = std::get_if<ReferencesProjectEdge>(&e.payload)) {
            out.push_back(ProjectRef{std::string(strip_key_prefix(node_key(e.source), "project:")),
                                     std::string(strip_key_prefix(node_key(e.target), "project:")), r->type});
        }
    }
    return out;
}

std::vector<PackageRef> KnowledgeGraph::list_package_references() const {
    std::vector<PackageRef> out;
    for (const auto& e : edges_) {
        if (const auto* r = std::get_if<ReferencesPackageEdge>(&e.payload)) {
            std::string package;
            if (const auto* p = std::get_if<PackageNode>(&nodes_[e.target].payload)) {
                package = p->name;
            } else {
                package = strip_key_prefix(node_key(e.target), "package:");
            }
            out.push_back(PackageRef{std::string(strip_key_prefix(node_key(e.source), "project:")), std::move(package),
                                     r->version});
        }
    }
    return out;
}

std::vector<CommunityEntry> KnowledgeGraph::list_communities() const {
    std::vector<CommunityEntry> out;
    for (const NodeId id : nodes_of_kind(NodeKind::Community)) {
        const auto& c = std::get<CommunityNode>(nodes_[id].payload);
        CommunityEntry entry{c.id, c.label, {}, c.primary_language, c.cohesion};
        for_each_in(id, [&](EdgeId, const EdgeSlot& e) {
            if (e.kind() == EdgeKind::MemberOf) entry.members.emplace_back(node_key(e.source));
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
        std::stable_sort(steps.begin(), steps.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        ProcessEntry entry{p.id, p.entry, p.terminal, {}, p.process_type, p.total_confidence};
        entry.steps.reserve(steps.size());
        for (const auto& s : steps) entry.steps.emplace_back(node_key(s.second));
        out.push_back(std::move(entry));
    }
    return out;
}

std::vector<std::pair<std::string, CallEdge>> KnowledgeGraph::calls_from(std::string_view key) const {
    std::vector<std::pair<std::string, CallEdge>> out;
    if (const auto id = find(key)) {
        for_each_out(*id, [&](EdgeId, const EdgeSlot& e) {
            if (const auto* c = std::get_if<CallEdge>(&e.payload)) out.emplace_back(node_key(e.target), *c);
        });
    }
    return out;
}

std::vector<std::pair<std::string, CallEdge>> KnowledgeGraph::calls_to(std::string_view key) const {
    std::vector<std::pair<std::string, CallEdge>> out;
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
    for (const NodeId id : ids) out.push_back(std::get<T>(nodes_[id].payload));
    return out;
}

std::vector<FileEntry> KnowledgeGraph::files() const { return payloads_of<FileEntry>(NodeKind::File); }
std::vector<FolderEntry> KnowledgeGraph::folders() const { return payloads_of<FolderEntry>(NodeKind::Folder); }
std::vector<StoredSymbol> KnowledgeGraph::symbols() const { return payloads_of<StoredSymbol>(NodeKind::Symbol); }

}  // namespace vantrell
