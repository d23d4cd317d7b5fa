#pragma once
// The loop the parsing, imports and calls phases share: take the file nodes in
// node order, find each file's language by extension, read it, parse it with the
// grammar for its extension, and hand the tree to the phase. Each file is read and
// parsed once per phase; nothing survives the callback.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config.hpp"
#include "graph/knowledge_graph.hpp"
#include "languages/mod.hpp"
#include "languages/tree_util.hpp"
#include "util/fs.hpp"
#include "util/text.hpp"

namespace vantrell {

struct SourceFile {
    std::string_view path;
    std::optional<std::string_view> stored_language;  // language on the file node
    std::string_view extension;
    const LanguageSupport& language;
    std::string_view source;  // the file's bytes
    const TSTree* tree;
};

struct SourceLoopOptions {
    // Skip file nodes that carry no language (imports, calls).
    bool only_files_with_language = false;
    // Skip languages whose is_enabled() answers false (imports, calls).
    bool check_enabled = false;
    // Skip files whose content is not valid UTF-8 (calls).
    bool require_utf8 = false;
    // Case-sensitive filter on the stored language; an empty list admits nothing (calls).
    const std::vector<std::string>* language_filter = nullptr;
};

struct SourceFileRef {
    std::string path;
    std::optional<std::string> language;
};

// Snapshot of the file nodes in node order: the phases add nodes while they run.
std::vector<SourceFileRef> collect_files(const KnowledgeGraph& graph);

template <class F>
void for_each_source_file(const AnalysisConfig& config, const std::vector<SourceFileRef>& files,
                          const LanguageRegistry& registry, const SourceLoopOptions& options, F&& on_file) {
    SourceParser parser;
    for (const auto& file : files) {
        if (options.only_files_with_language && !file.language) continue;
        if (options.language_filter) {
            bool admitted = false;
            for (const auto& name : *options.language_filter) {
                if (file.language && name == *file.language) {
                    admitted = true;
                    break;
                }
            }
            if (!admitted) continue;
        }
        const std::string_view ext = extension_of(file.path);
        if (ext.empty()) continue;
        const LanguageSupport* language = registry.for_extension(ext);
        if (language == nullptr) continue;
        if (options.check_enabled && !language->is_enabled()) continue;
        const auto bytes = read_file(join_repo_path(config.repo_path, file.path));
        if (!bytes) continue;
        if (options.require_utf8 && !is_valid_utf8(*bytes)) continue;
        const TreePtr tree = parser.parse(language->grammar_for_extension(ext), *bytes);
        if (!tree) continue;
        std::optional<std::string_view> stored;
        if (file.language) stored = *file.language;
        on_file(SourceFile{file.path, stored, ext, *language, *bytes, tree.get()});
    }
}

}  // namespace vantrell
