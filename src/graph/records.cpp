/*
 * Maps each fixed vocabulary to its text names, and each call reason to its tier letter and
 * default confidence, by indexing constant arrays with the enum's underlying value.
 */
#include "graph/records.hpp"

#include <array>

namespace vantrell {

std::string_view kind_name(SymbolKind kind) {
    // The array's order must match SymbolKind's declaration order, since the enum value is the
    // index; the kind passed must be one of the declared values.
    static constexpr std::array<std::string_view, kSymbolKindCount> names = {
        "Class",    "Function", "Method",    "Interface", "Struct", "Enum",  "Namespace", "Property",
        "Constructor", "Module", "Record",   "Delegate",  "TypeAlias", "Constant", "Variable", "Trait",
        "Impl",     "Macro",    "Template",  "Typedef",   "Annotation", "Static"};
    return names[static_cast<std::size_t>(kind)];
}

std::string_view visibility_name(Visibility visibility) {
    static constexpr std::array<std::string_view, kVisibilityCount> names = {"public",    "private", "internal",
                                                                              "protected", "friend",  "unknown"};
    return names[static_cast<std::size_t>(visibility)];
}

namespace {
struct ReasonInfo {
    std::string_view reason;
    std::string_view tier;
    double confidence;
};
// One row per CallReason in declaration order; call_edge reads confidence from here, so
// CallReason::Bound gives confidence 0.95 and tier "A".
constexpr std::array<ReasonInfo, kCallReasonCount> kReasons = {{
    {"import-resolved", "A", 0.9},
    {"impl-resolved", "A", 0.85},
    {"same-file", "B", 0.85},
    {"fuzzy-unique", "C", 0.5},
    {"fuzzy-ambiguous", "C", 0.3},
    {"bound", "A", 0.95},
    {"member-bound", "A", 0.9},
    {"dispatch", "B", 0.5},
}};
}  // namespace

std::string_view reason_name(CallReason reason) { return kReasons[static_cast<std::size_t>(reason)].reason; }
std::string_view tier_name(CallReason reason) { return kReasons[static_cast<std::size_t>(reason)].tier; }
double reason_confidence(CallReason reason) { return kReasons[static_cast<std::size_t>(reason)].confidence; }

}  // namespace vantrell
