#pragma once
// Import resolution: each file's import records, kept from the parsing phase,
// are resolved by the rule of the file's language into the repository files they
// name. Resolution is textual and only ever lands on files the structure phase
// listed; everything outside the tree stays unresolved.

#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "languages/import_context.hpp"
#include "languages/language.hpp"

namespace vantrell {

// Resolves each record of one importing file and adds an Imports edge per target,
// except to the importer itself. Two statements naming the same file give two edges.
void add_resolved_imports(KnowledgeGraph& graph, const LanguageSupport& language, ImportContext& context,
                          std::string_view importer, const std::vector<ImportRecord>& records);

}  // namespace vantrell
