// Every language's extractors on arbitrary bytes. The first byte picks the
// language (among all registered, so languages added later are fuzzed too),
// the second its extension; the rest is the file.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "languages/language.hpp"
#include "languages/tree_util.hpp"

using namespace vantrell;

namespace {

// Counts one line more than there are '\n' bytes, so an empty source has 1 line and "a\nb\n" has
// 3.
std::uint64_t line_count(std::string_view source) {
    std::uint64_t lines = 1;
    for (const char c : source) lines += c == '\n';
    return lines;
}

// Lines are 1-based: a line passes only inside 1..lines, both ends included.
void check_line(std::uint64_t line, std::uint64_t lines, const char* what) {
    fuzz::check(line >= 1 && line <= lines, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Two selector bytes come first, so shorter inputs have nothing to test.
    if (size < 2) return 0;
    const auto& languages = LanguageRegistry::shared().implementations();
    // Taking the byte modulo the count makes every registered language reachable; with 12
    // languages, byte 200 picks index 200 % 12 = 8.
    const LanguageSupport& language = *languages[data[0] % languages.size()];
    const auto extensions = language.file_extensions();
    // A language without extensions can't be given a path, so the input is skipped instead of
    // dividing by zero below.
    if (extensions.empty()) return 0;
    const std::string_view extension = extensions[data[1] % extensions.size()];
    // Everything after the two selector bytes is the file, as raw bytes that need not be UTF-8.
    const std::string_view source(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string path = "dir/file." + std::string(extension);

    // A parse past its budget gives no tree; a small budget keeps such inputs
    // from taking the fuzzer's time.
    thread_local SourceParser parser(2'000'000);
    // The grammar is chosen by extension as well as by language, so each extension's grammar gets
    // its own inputs.
    const TreePtr tree = parser.parse(language.grammar_for_extension(extension), source);
    // Without a tree there are no records to check.
    if (!tree) return 0;
    const FileExtraction records = language.extract(tree.get(), source, path);
    // The single extractors must agree with the shared walk.
    fuzz::check(language.extract_symbols(tree.get(), source, path) == records.symbols, "extract_symbols agrees");
    fuzz::check(language.extract_imports(tree.get(), source, path) == records.imports, "extract_imports agrees");
    fuzz::check(language.extract_calls(tree.get(), source, path) == records.calls, "extract_calls agrees");

    // Computed once; every line check below compares against this count.
    const std::uint64_t lines = line_count(source);
    for (std::size_t i = 0; i < records.symbols.size(); ++i) {
        const SymbolRecord& s = records.symbols[i];
        // Each symbol's id must equal pending_id of its position in the list.
        fuzz::check(s.id == pending_id(i), "provisional id", s.id);
        fuzz::check(!s.name.empty(), "symbol name not empty");
        fuzz::check_text(s.name, "symbol name is UTF-8");
        // The parent is optional and is checked only when present.
        if (s.parent) fuzz::check_text(*s.parent, "symbol parent is UTF-8");
        fuzz::check(s.file == path, "symbol file is the path given");
        fuzz::check(s.language.has_value(), "symbol language set");
        check_line(s.line, lines, "symbol line inside the file");
    }
    for (const ImportRecord& r : records.imports) {
        fuzz::check_text(r.statement, "import statement is UTF-8");
        fuzz::check_text(r.module, "import module is UTF-8");
        fuzz::check(r.file == path, "import file is the path given");
        check_line(r.line, lines, "import line inside the file");
    }
    // Call records must have a non-empty callee; the qualifier is optional and checked only when
    // present.
    for (const CallSiteRecord& c : records.calls) {
        fuzz::check_text(c.caller, "caller is UTF-8");
        fuzz::check_text(c.callee, "callee is UTF-8");
        fuzz::check(!c.callee.empty(), "callee not empty");
        if (c.qualifier) fuzz::check_text(*c.qualifier, "qualifier is UTF-8");
        fuzz::check(c.file == path, "call file is the path given");
        check_line(c.line, lines, "call line inside the file");
    }

    // With binding facts: the same definitions first (a method may gain its
    // receiver type as parent), then any binding adds, and facts whose scopes
    // are definitions of the file.
    const FileExtraction bound = language.extract(tree.get(), source, path, true);
    // The bound list may only grow, and its first records.symbols.size() entries are compared name
    // by name below.
    fuzz::check(bound.symbols.size() >= records.symbols.size(), "binding keeps the definitions");
    // A scope is valid when it is kModuleScope or an index below this count; with 3 bound symbols,
    // scopes 0, 1, 2 and kModuleScope pass and 3 fails.
    const auto scopes = static_cast<std::uint32_t>(bound.symbols.size());
    const auto check_scope = [&](std::uint32_t scope, const char* what) {
        fuzz::check(scope == kModuleScope || scope < scopes, what);
    };
    for (std::size_t i = 0; i < bound.symbols.size(); ++i) {
        if (i < records.symbols.size()) fuzz::check(bound.symbols[i].name == records.symbols[i].name, "binding keeps each name");
        fuzz::check(!bound.symbols[i].name.empty(), "bound symbol name not empty");
        fuzz::check(bound.symbols[i].id == pending_id(i), "bound provisional id", bound.symbols[i].id);
        // Start lines of the bound symbols are not checked here, only that the end doesn't come
        // before the start and lies inside the file.
        fuzz::check(bound.symbols[i].line <= bound.symbols[i].end_line, "a definition ends after it starts");
        check_line(bound.symbols[i].end_line, lines, "symbol end line inside the file");
        if (bound.symbols[i].parent) fuzz::check_text(*bound.symbols[i].parent, "bound parent is UTF-8");
    }
    const FileBindings& facts = bound.bindings;
    for (const CallFact& c : facts.calls) {
        check_scope(c.scope, "call scope is a definition");
        fuzz::check(!c.callee.empty(), "bound callee not empty");
        fuzz::check_text(c.callee, "bound callee is UTF-8");
        fuzz::check_text(c.receiver, "receiver is UTF-8");
        check_line(c.line, lines, "bound call line inside the file");
    }
    for (const ImportFact& i : facts.imports) {
        check_scope(i.scope, "import scope is a definition");
        fuzz::check_text(i.local, "import local is UTF-8");
        fuzz::check_text(i.module, "import module is UTF-8");
        fuzz::check_text(i.name, "import name is UTF-8");
    }
    for (const TypeFact& t : facts.types) {
        check_scope(t.scope, "type scope is a definition");
        fuzz::check(!t.type.empty(), "type not empty");
        fuzz::check_text(t.type, "type is UTF-8");
    }
    // Bases, members, signatures, arities and linkage point straight at a symbol index, so they
    // must be below scopes and kModuleScope does not pass for them, unlike the scopes of calls,
    // imports, types, locals and callbacks.
    for (const BaseFact& b : facts.bases) fuzz::check(b.symbol < scopes, "base of a definition");
    for (const LocalFact& l : facts.locals) check_scope(l.scope, "local scope is a definition");
    for (const MemberFact& m : facts.members) fuzz::check(m.owner < scopes, "member of a definition");
    for (const CallbackFact& c : facts.callbacks) {
        check_scope(c.scope, "callback scope is a definition");
        fuzz::check(!c.callee.empty() && !c.name.empty(), "callback callee and name not empty");
    }
    for (const SignatureFact& s : facts.signatures) fuzz::check(s.symbol < scopes, "signature of a definition");
    for (const ArityFact& a : facts.arities) fuzz::check(a.symbol < scopes, "arity of a definition");
    for (const LinkageFact& l : facts.linkage) fuzz::check(l.symbol < scopes, "linkage of a definition");
    return 0;
}
