#pragma once
// The indexes the parsing phase builds beside the graph, by which later phases
// and the languages' import rules find symbols and namespaces. Every text they
// hold is a view of the graph's own copy.

#include <optional>
#include <string_view>
#include <vector>

#include "graph/records.hpp"
#include "util/open_table.hpp"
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

}  // namespace vantrell
