/*
 * Maps the SymbolKind and Visibility enums to their display names, builds provisional record ids,
 * and constructs the registry that owns every language implementation and indexes the enabled ones
 * by file extension. Callers then ask for_extension for the language of a file, getting back a
 * pointer the registry keeps owning.
 */
#include "languages/mod.hpp"

#include <array>

namespace vantrell {

std::string_view kind_name(SymbolKind kind) {
    // The enum value is the index, so these 22 names must stay in the enumerators' declaration
    // order: SymbolKind::Method has value 2 and yields "Method".
    static constexpr std::array<std::string_view, 22> names = {
        "Class",    "Function", "Method",    "Interface", "Struct", "Enum",  "Namespace", "Property",
        "Constructor", "Module", "Record",   "Delegate",  "TypeAlias", "Constant", "Variable", "Trait",
        "Impl",     "Macro",    "Template",  "Typedef",   "Annotation", "Static"};
    return names[static_cast<std::size_t>(kind)];
}

std::string_view visibility_name(Visibility visibility) {
    // Indexed by the enum value like kind_name, so the order must match Visibility: Protected (3)
    // yields "protected".
    static constexpr std::array<std::string_view, 6> names = {"public", "private", "internal",
                                                              "protected", "friend", "unknown"};
    return names[static_cast<std::size_t>(visibility)];
}

// For example, index 3 yields "_pending_3".
std::string pending_id(std::size_t index) { return "_pending_" + std::to_string(index); }

LanguageRegistry::LanguageRegistry() {
    implementations_.push_back(make_csharp_support());
    implementations_.push_back(make_typescript_support());
    implementations_.push_back(make_python_support());
    implementations_.push_back(make_java_support());
    implementations_.push_back(make_go_support());
    implementations_.push_back(make_rust_support());
    implementations_.push_back(make_c_support());
    implementations_.push_back(make_cpp_support());
    implementations_.push_back(make_vbnet_support());
    // Each extension maps to an index into implementations_. A disabled language stays owned and
    // listed by implementations() but claims no extension. If two enabled languages share an
    // extension, the one pushed later wins, because the assignment overwrites.
    for (std::size_t i = 0; i < implementations_.size(); ++i) {
        if (!implementations_[i]->is_enabled()) continue;
        for (const auto ext : implementations_[i]->file_extensions()) by_extension_[std::string(ext)] = i;
    }
}

const LanguageSupport* LanguageRegistry::for_extension(std::string_view extension) const {
    const auto it = by_extension_.find(extension);
    // Null for an unregistered extension; otherwise a pointer owned by the registry and valid only
    // while it lives.
    return it == by_extension_.end() ? nullptr : implementations_[it->second].get();
}

}  // namespace vantrell
