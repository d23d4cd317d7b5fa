// Go. Its extractors come later; the package import rule is its own already.

#include <memory>

#include "languages/import_context.hpp"
#include "languages/placeholder.hpp"

namespace vantrell {
namespace {

class GoSupport final : public PlaceholderLanguage {
public:
    using PlaceholderLanguage::PlaceholderLanguage;

    // An import path inside the module names a package directory: every .go file
    // directly in it is a target.
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        const auto& root = context.go_module_path();
        if (!root) return;
        const std::string_view module = record.module;
        if (module.find('/') == std::string_view::npos || !module.starts_with(*root)) return;
        std::string_view package_dir = module.substr(root->size());
        if (package_dir.starts_with('/')) package_dir.remove_prefix(1);
        const auto files = context.go_package_files(package_dir);
        targets.insert(targets.end(), files.begin(), files.end());
    }
};

}  // namespace

std::unique_ptr<LanguageSupport> make_go_support() {
    static constexpr std::string_view extensions[] = {"go"};
    return std::make_unique<GoSupport>("Go", extensions, tree_sitter_go());
}

}  // namespace vantrell
