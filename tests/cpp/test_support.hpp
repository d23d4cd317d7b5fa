#pragma once
// Shared helpers for the engine's unit tests: throwaway repositories on disk,
// parsing a snippet, and running the pipeline's phases up to a point.

#include <gtest/gtest.h>

#include <deque>
#include <filesystem>
#include <map>
#include <mutex>
#include <initializer_list>
#include <fstream>
#include <random>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "config.hpp"
#include "phases/state.hpp"
#include "languages/language.hpp"
#include "languages/tree_util.hpp"
#include "pipeline.hpp"
#include "util/fs.hpp"
#include "util/source_tree.hpp"

namespace vantrell::testing {

// A directory under the system temp dir, filled from (relative path, content)
// pairs and removed again on destruction.
class TempRepo {
public:
    TempRepo() : TempRepo(std::initializer_list<std::pair<std::string, std::string>>{}) {}
    TempRepo(std::initializer_list<std::pair<std::string, std::string>> files) {
        std::random_device rd;
        root_ = std::filesystem::temp_directory_path() /
                ("vantrell-test-" + std::to_string(::getpid()) + "-" + std::to_string(rd()));
        std::filesystem::create_directories(root_);
        for (const auto& [path, content] : files) write(path, content);
    }
    ~TempRepo() {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
    TempRepo(const TempRepo&) = delete;
    TempRepo& operator=(const TempRepo&) = delete;

    void write(const std::string& relative, std::string_view content) const {
        const auto full = root_ / relative;
        std::filesystem::create_directories(full.parent_path());
        std::ofstream out(full, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    void mkdir(const std::string& relative) const { std::filesystem::create_directories(root_ / relative); }
    std::string path() const { return root_.string(); }
    const std::filesystem::path& root() const { return root_; }

private:
    std::filesystem::path root_;
};

// Reads repository files by joining their text paths to `root`: for tests of the
// readers' users, whose files have plain names.
inline RepoFileReader files_under(std::string root) {
    return [root = std::move(root)](std::string_view path) -> std::optional<std::string> {
        auto text = read_file(join_repo_path(root, path));
        return text;
    };
}

inline AnalysisConfig config_for(const TempRepo& repo) {
    AnalysisConfig config;
    config.repo_path = repo.path();
    return config;
}

// Records where the graph's file nodes live under `root`, by their paths, as
// the structure phase does for the files it lists: for tests that make file
// nodes by hand and then run a later phase.
inline void locate_files(AnalysisState& state, const std::string& root) {
    ASSERT_TRUE(state.sources.open_root(root));
    std::map<std::string, std::uint32_t, std::less<>> directories{{"", SourceTree::kRoot}};
    for (const NodeId node : state.graph.nodes_of_kind(NodeKind::File)) {
        const std::string_view path = state.graph.file(node)->path;
        std::uint32_t directory = SourceTree::kRoot;
        std::size_t start = 0;
        for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', start)) {
            const std::string prefix(path.substr(0, slash));
            auto it = directories.find(prefix);
            if (it == directories.end()) {
                const std::string name(path.substr(start, slash - start));
                it = directories.emplace(prefix, state.sources.add_directory(directory, name)).first;
            }
            directory = it->second;
            start = slash + 1;
        }
        state.sources.add_file(node, directory, std::string(path.substr(start)));
    }
}

// Runs the phase table up to and including the phase named `last`.
inline void run_phases_through(const AnalysisConfig& config, AnalysisState& state, std::string_view last) {
    for (const auto& row : phase_table) {
        row.run(config, state);
        if (row.key == last) return;
    }
}

// Records hold views of their texts. Test data built as strings is kept here
// for the rest of the test program, so those views never dangle.
inline std::string_view keep(std::string text) {
    static std::mutex mutex;
    static std::deque<std::string> texts;
    const std::lock_guard lock(mutex);
    return texts.emplace_back(std::move(text));
}
inline std::optional<std::string_view> keep(std::optional<std::string> text) {
    if (!text) return std::nullopt;
    return keep(std::move(*text));
}

// The kind of a capitalised kind name ("Method"); Function for an unknown one.
inline SymbolKind kind_named(std::string_view name) {
    for (std::size_t i = 0; i < kSymbolKindCount; ++i) {
        if (kind_name(static_cast<SymbolKind>(i)) == name) return static_cast<SymbolKind>(i);
    }
    ADD_FAILURE() << "unknown symbol kind " << name;
    return SymbolKind::Function;
}

// Adds a symbol to the graph and both lookups of the symbol index, as the
// parsing phase does (the index keeps views of the graph's copies).
inline void add_indexed_symbol(AnalysisState& state, const StoredSymbol& symbol) {
    const NodeId node = state.graph.add_symbol(symbol);
    const StoredSymbol& s = *state.graph.symbol(node);
    state.symbols.ids_by_file.slot(s.file).slot(s.name) = s.id;
    state.symbols.entries_by_name.slot(s.name).push_back(SymbolIndexEntry{s.id, s.name, s.file, s.kind, s.language});
}

// Parses a snippet with a grammar; the tree owns nothing of the source.
inline TreePtr parse_snippet(const TSLanguage* grammar, std::string_view source) {
    SourceParser parser;
    return parser.parse(grammar, source);
}

// Runs one language's extractors over a snippet, as the phases do.
struct Extracted {
    std::vector<SymbolRecord> symbols;
    std::vector<ImportRecord> imports;
    std::vector<CallSiteRecord> calls;
};
// What follows a test path's last dot: the extension that picks its grammar.
inline std::string_view extension_in(std::string_view path) {
    const auto dot = path.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : path.substr(dot + 1);
}
inline Extracted extract_all(const LanguageSupport& language, std::string_view path, std::string_view source) {
    const std::string_view ext = extension_in(path);
    const TreePtr tree = parse_snippet(language.grammar_for_extension(ext), source);
    Extracted out;
    if (!tree) return out;
    out.symbols = language.extract_symbols(tree.get(), source, path);
    out.imports = language.extract_imports(tree.get(), source, path);
    out.calls = language.extract_calls(tree.get(), source, path);
    return out;
}

// One record per line of text, compact enough to compare whole result lists at a
// glance: "Kind name parent=P visibility exported|local Lline", "module |
// statement | Lline" and "caller -> qualifier.callee Lline".
inline std::string describe(const SymbolRecord& s) {
    std::string out(kind_name(s.kind));
    out.append(" ").append(s.name);
    if (s.parent) out.append(" parent=").append(*s.parent);
    out.append(" ").append(visibility_name(s.visibility));
    out.append(s.exported ? " exported" : " local");
    out.append(" L").append(std::to_string(s.line));
    return out;
}
inline std::string describe(const ImportRecord& i) {
    return i.module + " | " + i.statement + " | L" + std::to_string(i.line);
}
inline std::string describe(const CallSiteRecord& c) {
    return c.caller + " -> " + (c.qualifier ? *c.qualifier + "." : std::string()) + c.callee + " L" +
           std::to_string(c.line);
}
template <class R>
std::vector<std::string> describe_all(const std::vector<R>& records) {
    std::vector<std::string> out;
    for (const auto& r : records) out.push_back(describe(r));
    return out;
}

// One named case of an extractor table: a file and the lines it must give.
struct Case {
    const char* label;
    const char* path;
    std::string source;
    std::vector<std::string> expected;
};

// A case of an extractor table whose language reads one kind of file: a
// source and the lines it must give.
struct SourceCase {
    const char* label;
    std::string source;
    std::vector<std::string> expected;
};

// Runs a table of extractor cases: the records of one kind (`records`, a
// member of Extracted) of each case, described, are its expected lines, each
// record carries the case's path, and a symbol the language its file is
// written in and the provisional id of its place. The language is the
// registry's for each case's path.
template <class Record>
void expect_table(const std::vector<Case>& cases, std::vector<Record> Extracted::*records) {
    for (const auto& c : cases) {
        const std::string_view path = c.path;
        const std::string_view ext = extension_in(path);
        const LanguageSupport* language = LanguageRegistry::shared().for_extension(ext);
        if (language == nullptr) {
            ADD_FAILURE() << "no language reads " << c.path;
            continue;
        }
        const Extracted e = extract_all(*language, path, c.source);
        EXPECT_EQ(describe_all(e.*records), c.expected) << c.label;
        const std::vector<Record>& got = e.*records;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].file, path) << c.label;
            if constexpr (std::is_same_v<Record, SymbolRecord>) {
                EXPECT_EQ(got[i].id, pending_id(i)) << c.label;
                EXPECT_EQ(got[i].language, std::optional<std::string_view>(language->language_of_extension(ext)))
                    << c.label;
            }
        }
    }
}

// The same for a language that reads one kind of file, at `path`.
template <class Record>
void expect_table(const LanguageSupport& language, std::string_view path, const std::vector<SourceCase>& cases,
                  std::vector<Record> Extracted::*records) {
    for (const auto& c : cases) {
        const Extracted e = extract_all(language, path, c.source);
        EXPECT_EQ(describe_all(e.*records), c.expected) << c.label;
        for (const auto& r : e.*records) EXPECT_EQ(r.file, path) << c.label;
    }
}

// The registry's language of a display name: the object the phases use.
inline const LanguageSupport& language_named(std::string_view name) {
    const LanguageSupport* language = LanguageRegistry::shared().for_display_name(name);
    if (language == nullptr) throw std::invalid_argument("no language named " + std::string(name));
    return *language;
}

// Tree-sitter never puts undecodable bytes inside an identifier token, so tests
// parse clean text and hand the extractors a same-length buffer in which the
// first `bytes` bytes of the first occurrence of `marker` are 0xff: exactly the
// slice an extractor sees for an undecodable name.
inline std::string spoil(std::string text, std::string_view marker, std::size_t bytes = 1) {
    const auto at = text.find(marker);
    EXPECT_NE(at, std::string::npos) << marker;
    if (at == std::string::npos) return text;
    for (std::size_t i = 0; i < bytes && i < marker.size(); ++i) text[at + i] = static_cast<char>(0xff);
    return text;
}

// The whole of the name spoiled.
inline std::string corrupt(std::string source, std::string_view name) {
    return spoil(std::move(source), name, name.size());
}

inline std::string repeated(std::string_view piece, std::size_t times) {
    std::string out;
    out.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i) out += piece;
    return out;
}

}  // namespace vantrell::testing
