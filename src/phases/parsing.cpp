// The "parsing" phase: every file with a known language is parsed and its
// definitions become symbol nodes with repository-unique ids, indexed by file and
// by name, and namespaces by the files that declare them.

#include <string>
#include <vector>

#include "phases/phases.hpp"
#include "phases/source_files.hpp"

namespace vantrell {
namespace {

class SymbolIdAllocator {
public:
    // path:name or path:parent.name, with _1, _2, ... appended until unused.
    std::string assign(std::string_view path, std::string_view name, const std::optional<std::string>& parent) {
        std::string base;
        base.reserve(path.size() + name.size() + (parent ? parent->size() + 2 : 1));
        base.append(path).push_back(':');
        if (parent) base.append(*parent).push_back('.');
        base.append(name);
        if (assigned_.insert(base).second) return base;
        // Every counter below the remembered one was found taken before, and ids
        // are never released, so probing resumes there: many namesakes stay linear.
        std::uint64_t& next = next_suffix_[base];
        if (next == 0) next = 1;
        for (;;) {
            std::string candidate = base + "_" + std::to_string(next++);
            if (assigned_.insert(candidate).second) return candidate;
        }
    }

private:
    StringSet assigned_;
    StringMap<std::uint64_t> next_suffix_;
};

}  // namespace

std::optional<PipelineError> run_parsing_phase(const AnalysisConfig& config, AnalysisState& state) {
    const LanguageRegistry registry;
    SymbolIdAllocator ids;
    StringSet namespace_files;  // "namespace\0file" pairs already listed
    const auto files = collect_files(state.graph);
    for_each_source_file(config, files, registry, SourceLoopOptions{}, [&](const SourceFile& file) {
        std::vector<SymbolRecord> records = file.language.extract_symbols(file.tree, file.source, file.path);
        for (auto& record : records) record.id = ids.assign(record.file, record.name, record.parent);
        for (auto& record : records) {
            const std::string_view kind = kind_name(record.kind);
            state.graph.add_symbol(StoredSymbol{record.id, record.name, std::string(kind), record.file,
                                                std::string(visibility_name(record.visibility)), record.parent,
                                                record.language, record.line, record.exported});
            state.symbols.ids_by_file[record.file].insert_or_assign(record.name, record.id);
            state.symbols.entries_by_name[record.name].push_back(
                SymbolIndexEntry{record.id, record.name, record.file, std::string(kind), record.language});
            if (record.kind == SymbolKind::Namespace) {
                std::string key = record.name;
                key.push_back('\0');
                key.append(record.file);
                if (namespace_files.insert(std::move(key)).second) {
                    state.namespaces.files_by_namespace[record.name].push_back(record.file);
                }
            }
        }
    });
    return std::nullopt;
}

}  // namespace vantrell
