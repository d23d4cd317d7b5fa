#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {

std::unique_ptr<LanguageSupport> make_c_support() {
    static constexpr std::string_view extensions[] = {"c", "h"};
    return std::make_unique<PlaceholderLanguage>("C", extensions, tree_sitter_c());
}

std::unique_ptr<LanguageSupport> make_cpp_support() {
    static constexpr std::string_view extensions[] = {"cpp", "cxx", "cc", "hpp", "hxx", "hh"};
    return std::make_unique<PlaceholderLanguage>("C++", extensions, tree_sitter_cpp());
}

}  // namespace vantrell
