#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {

std::unique_ptr<LanguageSupport> make_python_support() {
    static constexpr std::string_view extensions[] = {"py"};
    return std::make_unique<PlaceholderLanguage>("Python", extensions, tree_sitter_python());
}

}  // namespace vantrell
