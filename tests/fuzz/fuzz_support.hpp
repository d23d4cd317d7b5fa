/*
 * Gives the fuzz targets a check that stops the process with a message when a condition fails, a
 * UTF-8 check for texts, and a check of a whole ResultDocument. check_document first gathers file
 * paths and symbol ids into sets, then tests symbols, calls, imports, communities and processes
 * against those sets, so its loops must run in this order. Every failure goes through fail.
 */
#pragma once
// Shared by the fuzz targets: a failed check stops the fuzzer with a message,
// and the invariants every result document must keep.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_set>

#include "output/document.hpp"
#include "util/text.hpp"

namespace vantrell::fuzz {

// "%.*s" with the view's size prints a detail that need not end in NUL; abort ends the process, so
// the fuzzer keeps the input as a crash.
[[noreturn]] inline void fail(const char* what, std::string_view detail = {}) {
    std::fprintf(stderr, "check failed: %s [%.*s]\n", what, static_cast<int>(detail.size()), detail.data());
    std::abort();
}

inline void check(bool ok, const char* what, std::string_view detail = {}) {
    if (!ok) fail(what, detail);
}

// Every text a document or a record shows must be UTF-8.
inline void check_text(std::string_view text, const char* what) { check(is_valid_utf8(text), what, text); }

// Ids unique, every edge's ends known, counts equal to the lists, texts UTF-8.
inline void check_document(const ResultDocument& d) {
    // Each set both finds duplicates, through insert's second, and answers the membership checks
    // of the later loops.
    std::unordered_set<std::string_view> files, folders, symbols, communities, processes;
    for (const auto& f : d.files) {
        check_text(f.path, "file path is UTF-8");
        check(files.insert(f.path).second, "file paths unique", f.path);
    }
    for (const auto& f : d.folders) {
        check_text(f.path, "folder path is UTF-8");
        check(folders.insert(f.path).second, "folder paths unique", f.path);
    }
    for (const auto& s : d.symbols) {
        check_text(s.id, "symbol id is UTF-8");
        check_text(s.name, "symbol name is UTF-8");
        check(symbols.insert(s.id).second, "symbol ids unique", s.id);
        // Needs files to be complete already, which is why the file loop runs first.
        check(files.contains(s.file), "symbol file is a listed file", s.file);
        check(s.line >= 1, "symbol line is 1-based", s.id);
    }
    for (const auto& c : d.calls) {
        check(symbols.contains(c.from), "call source is a symbol", c.from);
        check(symbols.contains(c.to), "call target is a symbol", c.to);
    }
    for (const auto& i : d.file_imports) {
        check(files.contains(i.from), "import source is a file", i.from);
        check(files.contains(i.to), "import target is a file", i.to);
        check_text(i.statement, "import statement is UTF-8");
    }
    for (const auto& c : d.communities) {
        check(communities.insert(c.id).second, "community ids unique", c.id);
        for (const auto m : c.members) check(symbols.contains(m), "community member is a symbol", m);
    }
    for (const auto& p : d.processes) {
        check(processes.insert(p.id).second, "process ids unique", p.id);
        // A process needs at least one step, the first equal to its entry and the last to its
        // terminal; a one-step process passes only when entry and terminal are the same.
        check(!p.steps.empty() && p.steps.front() == p.entry && p.steps.back() == p.terminal,
              "process runs from its entry to its terminal", p.id);
        for (const auto s : p.steps) check(symbols.contains(s), "process step is a symbol", s);
    }
    // Each stats counter must equal the length of the list it counts.
    check(d.stats.files == d.files.size(), "stats.files");
    check(d.stats.folders == d.folders.size(), "stats.folders");
    check(d.stats.symbols == d.symbols.size(), "stats.symbols");
    check(d.stats.calls == d.calls.size(), "stats.calls");
    check(d.stats.imports == d.file_imports.size(), "stats.imports");
    check(d.stats.communities == d.communities.size(), "stats.communities");
    check(d.stats.processes == d.processes.size(), "stats.processes");
}

}  // namespace vantrell::fuzz
