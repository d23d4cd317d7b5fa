// VB.NET, parsed with our own grammar (grammars/vbnet). Its extractors come
// later; Imports statements resolve through namespaces like C# using directives.

#include <memory>

#include "languages/import_context.hpp"
#include "languages/placeholder.hpp"

namespace vantrell {
namespace {

class VbNetSupport final : public PlaceholderLanguage {
public:
    using PlaceholderLanguage::PlaceholderLanguage;
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        context.add_namespace_targets(record.module, targets);
    }
};

}  // namespace

std::unique_ptr<LanguageSupport> make_vbnet_support() {
    static constexpr std::string_view extensions[] = {"vb"};
    return std::make_unique<VbNetSupport>("VB.NET", extensions, tree_sitter_vbnet());
}

}  // namespace vantrell
