/*
 * Builds the registry of the nine language supports and the extraction step that all of them
 * share. The constructor creates each support in a fixed order and maps every extension it claims
 * to that support's index. shared() builds one registry on first use and hands out that constant
 * instance. extract always runs the symbol and import extractors, then runs either the call-site
 * extractor or the binding extractor.
 */
#include "languages/language.hpp"


namespace vantrell {

// Index 3 gives "_pending_3".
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
    // Where two supports claim the same extension, the later one in this order overwrites the
    // entry.
    for (std::size_t i = 0; i < implementations_.size(); ++i) {
        for (const auto ext : implementations_[i]->file_extensions()) by_extension_[std::string(ext)] = i;
    }
}

FileExtraction LanguageSupport::extract(const TSTree* tree, std::string_view source, std::string_view path,
                                        bool with_bindings) const {
    FileExtraction out;
    out.symbols = extract_symbols(tree, source, path);
    out.imports = extract_imports(tree, source, path);
    // Where the facts bind this language's calls, the sites by name are not needed.
    const bool binds = with_bindings && binding_rules() != nullptr;
    // Exactly one of calls and bindings is filled for a file.
    if (!binds) out.calls = extract_calls(tree, source, path);
    // Symbols are extracted first because extract_bindings takes them by reference and may
    // complete or add to them.
    if (binds) out.bindings = extract_bindings(tree, source, path, out.symbols);
    return out;
}

const LanguageRegistry& LanguageRegistry::shared() {
    static const LanguageRegistry registry;
    return registry;
}

// A linear scan in registration order; null when no display name matches.
const LanguageSupport* LanguageRegistry::for_display_name(std::string_view name) const {
    for (const auto& language : implementations_) {
        if (language->display_name() == name) return language.get();
    }
    return nullptr;
}

const LanguageSupport* LanguageRegistry::for_extension(std::string_view extension) const {
    const auto it = by_extension_.find(extension);
    return it == by_extension_.end() ? nullptr : implementations_[it->second].get();
}

}  // namespace vantrell
