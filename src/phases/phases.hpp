#pragma once
// The six phase functions, in pipeline order.
//
// phases/ holds one function per phase over the shared state (state.hpp) and
// the steps that only one phase uses. A phase reads the settings and what
// earlier phases left in the state, adds its own kinds to the graph, and calls
// no other phase; files are read only through the state's source tree (the
// structure and parsing phases, and the imports phase for project files and
// go.mod). Only the parsing phase runs work on other threads, through the
// ordered pool, and merges it on the pipeline's thread in file order.

#include <string_view>

#include "config.hpp"
#include "languages/language.hpp"
#include "phases/state.hpp"

namespace vantrell {

// Whether the language filter admits files of this extension, read by this
// language: by its display name, or by the name of the language the extension
// is written in (JavaScript, read by the TypeScript support). Every phase that
// filters by language asks this.
inline bool admits_file(const AnalysisConfig& config, const LanguageSupport& language, std::string_view extension) {
    return config.admits_language(language.display_name()) ||
           config.admits_language(language.language_of_extension(extension));
}

// Reads a listed repository file (a project file, go.mod) through the state's
// source tree, as sources are read: nullopt when it is not a listed file or not text.
RepoFileReader repo_file_reader(const AnalysisConfig& config, AnalysisState& state, DirectoryCursor& cursor);

void run_structure_phase(const AnalysisConfig& config, AnalysisState& state);
void run_parsing_phase(const AnalysisConfig& config, AnalysisState& state);
void run_imports_phase(const AnalysisConfig& config, AnalysisState& state);
void run_calls_phase(const AnalysisConfig& config, AnalysisState& state);
void run_communities_phase(const AnalysisConfig& config, AnalysisState& state);
void run_processes_phase(const AnalysisConfig& config, AnalysisState& state);

}  // namespace vantrell
