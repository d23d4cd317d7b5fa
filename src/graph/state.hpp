#pragma once
// The mutable state of one analysis: the graph and the two indexes the parsing
// phase builds beside it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "util/strings.hpp"

namespace vantrell {

struct SymbolIndexEntry {
    std::string id;
    std::string name;
    std::string file;
    std::string kind;
    std::optional<std::string> language;
};

struct SymbolIndex {
    // file path -> (symbol name -> id of the last symbol of that name in the file)
    StringMap<StringMap<std::string>> ids_by_file;
    // symbol name -> every symbol of that name, in registration order
    StringMap<std::vector<SymbolIndexEntry>> entries_by_name;

    const std::string* in_file(std::string_view file, std::string_view name) const {
        const auto f = ids_by_file.find(file);
        if (f == ids_by_file.end()) return nullptr;
        const auto n = f->second.find(name);
        return n == f->second.end() ? nullptr : &n->second;
    }
    const std::vector<SymbolIndexEntry>& by_name(std::string_view name) const {
        static const std::vector<SymbolIndexEntry> empty;
        const auto it = entries_by_name.find(name);
        return it == entries_by_name.end() ? empty : it->second;
    }
};

struct NamespaceIndex {
    // namespace name -> files declaring it, without duplicates, first-insertion order
    StringMap<std::vector<std::string>> files_by_namespace;
};

struct AnalysisState {
    KnowledgeGraph graph;
    SymbolIndex symbols;
    NamespaceIndex namespaces;
};

}  // namespace vantrell
