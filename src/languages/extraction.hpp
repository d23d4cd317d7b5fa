#pragma once
// The records a language's extractors produce from one file.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "graph/records.hpp"
#include "languages/binding_facts.hpp"

namespace vantrell {

// One definition found in a file. `file` and `language` view the path the
// extractor was given and a constant name; the other texts are the record's own,
// so records outlive the source buffer and tree they came from.
struct SymbolRecord {
    std::string id;  // "_pending_<index>" until the parsing phase assigns the final id
    std::string name;
    SymbolKind kind = SymbolKind::Function;
    std::string_view file;
    std::uint64_t line = 0;
    std::uint64_t end_line = 0;    // the declaring node's last line
    std::uint32_t start_byte = 0;  // where the declaring node starts: how binding facts find the record
    Visibility visibility = Visibility::Unknown;
    bool exported = false;
    std::optional<std::string> parent;
    std::optional<std::string_view> language;
    bool operator==(const SymbolRecord&) const = default;
};

struct CallSiteRecord {
    std::string_view file;
    std::string caller;  // "<module>" outside any function
    std::string callee;
    std::optional<std::string> qualifier;
    std::uint64_t line = 0;
    bool operator==(const CallSiteRecord&) const = default;
};

struct ImportRecord {
    std::string_view file;
    std::string statement;
    std::string module;
    std::uint64_t line = 0;
    bool operator==(const ImportRecord&) const = default;
};

// Everything the phases need from one file, extracted from one parse.
struct FileExtraction {
    std::vector<SymbolRecord> symbols;
    std::vector<ImportRecord> imports;
    std::vector<CallSiteRecord> calls;
    FileBindings bindings;  // recorded only when calls are bound as the language binds them
};

}  // namespace vantrell
