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

std::uint64_t line_count(std::string_view source) {
    std::uint64_t lines = 1;
    for (const char c : source) lines += c == '\n';
    return lines;
}

void check_line(std::uint64_t line, std::uint64_t lines, const char* what) {
    fuzz::check(line >= 1 && line <= lines, what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const auto& languages = LanguageRegistry::shared().implementations();
    const LanguageSupport& language = *languages[data[0] % languages.size()];
    const auto extensions = language.file_extensions();
    if (extensions.empty()) return 0;
    const std::string_view extension = extensions[data[1] % extensions.size()];
    const std::string_view source(reinterpret_cast<const char*>(data + 2), size - 2);
    const std::string path = "dir/file." + std::string(extension);

    // A parse past its budget gives no tree; a small budget keeps such inputs
    // from taking the fuzzer's time.
    thread_local SourceParser parser(2'000'000);
    const TreePtr tree = parser.parse(language.grammar_for_extension(extension), source);
    if (!tree) return 0;
    const FileExtraction records = language.extract(tree.get(), source, path);
    // The single extractors must agree with the shared walk.
    fuzz::check(language.extract_symbols(tree.get(), source, path) == records.symbols, "extract_symbols agrees");
    fuzz::check(language.extract_imports(tree.get(), source, path) == records.imports, "extract_imports agrees");
    fuzz::check(language.extract_calls(tree.get(), source, path) == records.calls, "extract_calls agrees");

    const std::uint64_t lines = line_count(source);
    for (std::size_t i = 0; i < records.symbols.size(); ++i) {
        const SymbolRecord& s = records.symbols[i];
        fuzz::check(s.id == pending_id(i), "provisional id", s.id);
        fuzz::check(!s.name.empty(), "symbol name not empty");
        fuzz::check_text(s.name, "symbol name is UTF-8");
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
    for (const CallSiteRecord& c : records.calls) {
        fuzz::check_text(c.caller, "caller is UTF-8");
        fuzz::check_text(c.callee, "callee is UTF-8");
        fuzz::check(!c.callee.empty(), "callee not empty");
        if (c.qualifier) fuzz::check_text(*c.qualifier, "qualifier is UTF-8");
        fuzz::check(c.file == path, "call file is the path given");
        check_line(c.line, lines, "call line inside the file");
    }
    return 0;
}
