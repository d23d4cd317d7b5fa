#pragma once
// Extractor records as one-line texts, so that a test compares whole result
// lists against a table of expected lines.

#include <string>
#include <string_view>
#include <vector>

#include "languages/mod.hpp"

namespace vantrell::testing {

// "Kind name parent=P visibility exported|local Lline"
inline std::string describe(const SymbolRecord& s) {
    std::string out(kind_name(s.kind));
    out.append(" ").append(s.name);
    if (s.parent) out.append(" parent=").append(*s.parent);
    out.append(" ").append(visibility_name(s.visibility));
    out.append(s.exported ? " exported" : " local");
    out.append(" L").append(std::to_string(s.line));
    return out;
}

// "module | statement | Lline"
inline std::string describe(const ImportRecord& i) {
    return i.module + " | " + i.statement + " | L" + std::to_string(i.line);
}

// "caller -> qualifier.callee Lline"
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
    const char* source;
    std::vector<std::string> expected;
};

// The grammars keep invalid bytes out of identifiers, so a test parses clean
// text and hands the extractor the same bytes with the first byte of `marker`
// spoiled: exactly the slice an extractor sees for an undecodable name.
inline std::string spoil(std::string text, std::string_view marker) {
    const auto at = text.find(marker);
    if (at != std::string::npos) text[at] = '\xff';
    return text;
}

}  // namespace vantrell::testing
