// C and C++. Their extractors come later; the include rule is theirs already.

#include <memory>

#include "languages/import_context.hpp"
#include "languages/placeholder.hpp"
#include "util/fs.hpp"

namespace vantrell {
namespace {

// Quoted includes beside the including file first, then from the repository
// root; system includes name the toolchain's headers, never the repository's.
void resolve_include(const ImportRecord& record, ImportContext& context, std::vector<std::string_view>& targets) {
    if (record.statement.find('<') != std::string::npos) return;
    const std::string_view dir = parent_dir(record.file);
    const std::string beside = dir.empty() ? record.module : normalize_path(join_dir(dir, record.module));
    context.add_first_known({beside, normalize_path(record.module)}, targets);
}

class CFamilySupport final : public PlaceholderLanguage {
public:
    using PlaceholderLanguage::PlaceholderLanguage;
    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        resolve_include(record, context, targets);
    }
};

}  // namespace

std::unique_ptr<LanguageSupport> make_c_support() {
    static constexpr std::string_view extensions[] = {"c", "h"};
    return std::make_unique<CFamilySupport>("C", extensions, tree_sitter_c());
}

std::unique_ptr<LanguageSupport> make_cpp_support() {
    static constexpr std::string_view extensions[] = {"cpp", "cxx", "cc", "hpp", "hxx", "hh"};
    return std::make_unique<CFamilySupport>("C++", extensions, tree_sitter_cpp());
}

}  // namespace vantrell
