// Java. Its extractors come later; the import rule is its own already.

#include <memory>

#include "languages/import_context.hpp"
#include "languages/placeholder.hpp"
#include "util/strings.hpp"

namespace vantrell {
namespace {

class JavaSupport final : public PlaceholderLanguage {
public:
    using PlaceholderLanguage::PlaceholderLanguage;

    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        const std::string by_package = replace_char(record.module, '.', '/') + ".java";
        if (const auto path = context.known(by_package); path && *path != record.file) {
            targets.push_back(*path);
            return;
        }
        // The package path need not match the directory layout: fall back to the
        // class name, which Java ties to the file name.
        std::string_view module = record.module;
        if (module.ends_with('.')) module.remove_suffix(1);
        const auto dot = module.find_last_of('.');
        const std::string_view class_name = dot == std::string_view::npos ? module : module.substr(dot + 1);
        for (const auto path : context.java_files_named(std::string(class_name) + ".java")) {
            if (path != record.file) {
                targets.push_back(path);
                return;
            }
        }
    }
};

}  // namespace

std::unique_ptr<LanguageSupport> make_java_support() {
    static constexpr std::string_view extensions[] = {"java"};
    return std::make_unique<JavaSupport>("Java", extensions, tree_sitter_java());
}

}  // namespace vantrell
