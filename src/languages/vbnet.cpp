#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {

std::unique_ptr<LanguageSupport> make_vbnet_support() {
    static constexpr std::string_view extensions[] = {"vb"};
    return std::make_unique<PlaceholderLanguage>("VB.NET", extensions, tree_sitter_vbnet());
}

}  // namespace vantrell
