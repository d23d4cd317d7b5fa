#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {

std::unique_ptr<LanguageSupport> make_csharp_support() {
    static constexpr std::string_view extensions[] = {"cs"};
    return std::make_unique<PlaceholderLanguage>("C#", extensions, tree_sitter_c_sharp());
}

}  // namespace vantrell
