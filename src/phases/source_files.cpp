/*
 * Snapshots each file node's path and stored language in node order, copying the strings into
 * SourceFileRef values.
 */
#include "phases/source_files.hpp"

namespace vantrell {

std::vector<SourceFileRef> collect_files(const KnowledgeGraph& graph) {
    std::vector<SourceFileRef> out;
    const auto& ids = graph.nodes_of_kind(NodeKind::File);
    out.reserve(ids.size());
    for (const NodeId id : ids) {
        const FileEntry* f = graph.file(id);
        out.push_back(SourceFileRef{f->path, f->language});
    }
    return out;
}

}  // namespace vantrell
