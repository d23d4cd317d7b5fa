#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {

std::unique_ptr<LanguageSupport> make_java_support() {
    static constexpr std::string_view extensions[] = {"java"};
    return std::make_unique<PlaceholderLanguage>("Java", extensions, tree_sitter_java());
}

}  // namespace vantrell
