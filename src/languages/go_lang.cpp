#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {

std::unique_ptr<LanguageSupport> make_go_support() {
    static constexpr std::string_view extensions[] = {"go"};
    return std::make_unique<PlaceholderLanguage>("Go", extensions, tree_sitter_go());
}

}  // namespace vantrell
