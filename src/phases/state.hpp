#pragma once
// The mutable state of one analysis, shared by the phases: the graph, the
// indexes the parsing phase builds beside it, what parsing extracted for the
// later phases, where the files live, and the run's controls. Every text the
// indexes hold is a view of the graph's own copy.

#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "graph/knowledge_graph.hpp"
#include "graph/symbol_index.hpp"
#include "languages/extraction.hpp"
#include "run_control.hpp"
#include "run_notes.hpp"
#include "util/source_tree.hpp"

namespace vantrell {

class LanguageSupport;
class ExtractionCache;

// The import records and call sites of one parsed file, kept from the parsing
// phase for the imports and calls phases so that no file is read twice.
struct ExtractedFile {
    std::string_view path;                       // the graph's copy
    std::optional<std::string_view> language;    // as stored on the file node
    const LanguageSupport* support = nullptr;    // the language its extension names
    std::vector<ImportRecord> imports;
    std::vector<CallSiteRecord> calls;
    // Where calls are bound as the language binds them: the file's binding
    // facts, the ids its symbol records were given (the facts' scopes are
    // positions in this list) and its module symbol's id.
    FileBindings bindings;
    std::vector<std::string_view> symbol_ids;
    std::string_view module_id;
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
    RunNotes notes;                        // what the caller hears beside the document
    // The extraction cache the pipeline opened before the phases, for every
    // phase's results; none without a cache folder or when it could not be opened.
    std::shared_ptr<ExtractionCache> cache;
};

}  // namespace vantrell
