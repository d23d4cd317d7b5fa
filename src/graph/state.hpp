#pragma once
// The mutable state of one analysis: the graph, the two indexes the parsing
// phase builds beside it, and what parsing extracted for the later phases.
// Every text the indexes hold is a view of the graph's own copy.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "languages/records.hpp"
#include "run_control.hpp"
#include "util/open_table.hpp"
#include "util/source_tree.hpp"
#include "util/strings.hpp"

namespace vantrell {

struct SymbolIndexEntry {
    std::string_view id;
    std::string_view name;
    std::string_view file;
    SymbolKind kind = SymbolKind::Function;
    std::optional<std::string_view> language;
    bool operator==(const SymbolIndexEntry&) const = default;
};

// symbol name -> id of the last symbol of that name in one file
using FileSymbolIds = ViewTable<std::string_view>;

// The id `name` has in a file's symbols (none when `ids` is null).
inline std::optional<std::string_view> id_in(const FileSymbolIds* ids, std::string_view name) {
    if (ids == nullptr) return std::nullopt;
    const std::string_view* id = ids->find(name);
    if (id == nullptr) return std::nullopt;
    return *id;
}

struct SymbolIndex {
    // file path -> (symbol name -> id of the last symbol of that name in the file)
    ViewTable<FileSymbolIds> ids_by_file;
    // symbol name -> every symbol of that name, in registration order
    ViewTable<std::vector<SymbolIndexEntry>> entries_by_name;

    std::optional<std::string_view> in_file(std::string_view file, std::string_view name) const {
        return id_in(ids_by_file.find(file), name);
    }
    const std::vector<SymbolIndexEntry>& by_name(std::string_view name) const {
        static const std::vector<SymbolIndexEntry> empty;
        const auto* entries = entries_by_name.find(name);
        return entries == nullptr ? empty : *entries;
    }
};

struct NamespaceIndex {
    // namespace name -> files declaring it, without duplicates, first-insertion order
    ViewMap<std::vector<std::string_view>> files_by_namespace;
};

class LanguageSupport;

// The import records and call sites of one parsed file, kept from the parsing
// phase for the imports and calls phases so that no file is read twice.
struct ExtractedFile {
    std::string_view path;                       // the graph's copy
    std::optional<std::string_view> language;    // as stored on the file node
    const LanguageSupport* support = nullptr;    // the language its extension names
    std::vector<ImportRecord> imports;
    std::vector<CallSiteRecord> calls;
};

struct AnalysisState {
    explicit AnalysisState(RunOptions options = {}) : control(std::move(options)) {}

    KnowledgeGraph graph;
    SymbolIndex symbols;
    NamespaceIndex namespaces;
    std::vector<ExtractedFile> extracted;  // in file order
    // Where each listed file lives, by its file node: every later read goes
    // through it, never through the text path.
    SourceTree sources;
    RunControl control;                    // threads, stop requests and file progress of this run
};

}  // namespace vantrell
