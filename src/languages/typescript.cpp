#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {
namespace {

class TypeScriptSupport : public PlaceholderLanguage {
public:
    TypeScriptSupport() : PlaceholderLanguage("TypeScript", extensions, tree_sitter_typescript()) {}
    const TSLanguage* grammar_for_extension(std::string_view ext) const override {
        if (ext == "js" || ext == "jsx" || ext == "mjs" || ext == "cjs") return tree_sitter_javascript();
        if (ext == "tsx") return tree_sitter_tsx();
        return tree_sitter_typescript();
    }

private:
    static constexpr std::string_view extensions[] = {"ts", "tsx", "js", "jsx"};
};

}  // namespace

std::unique_ptr<LanguageSupport> make_typescript_support() { return std::make_unique<TypeScriptSupport>(); }

}  // namespace vantrell
