#include <memory>

#include "languages/placeholder.hpp"

namespace vantrell {

std::unique_ptr<LanguageSupport> make_rust_support() {
    static constexpr std::string_view extensions[] = {"rs"};
    return std::make_unique<PlaceholderLanguage>("Rust", extensions, tree_sitter_rust());
}

}  // namespace vantrell
