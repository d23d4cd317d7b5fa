// C#. Its extractors come later; using directives resolve through namespaces.

#include <memory>

#include "languages/import_context.hpp"
#include "languages/placeholder.hpp"

namespace vantrell {
namespace {

class CSharpSupport final : public PlaceholderLanguage {
public:
    using PlaceholderLanguage::PlaceholderLanguage;
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        context.add_namespace_targets(record.module, targets);
    }
};

}  // namespace

std::unique_ptr<LanguageSupport> make_csharp_support() {
    static constexpr std::string_view extensions[] = {"cs"};
    return std::make_unique<CSharpSupport>("C#", extensions, tree_sitter_c_sharp());
}

}  // namespace vantrell
