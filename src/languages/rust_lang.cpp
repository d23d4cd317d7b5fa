// Rust. Its extractors come later; the use-path rule is its own already.

#include <memory>

#include "languages/import_context.hpp"
#include "languages/placeholder.hpp"
#include "util/fs.hpp"

namespace vantrell {
namespace {

class RustSupport final : public PlaceholderLanguage {
public:
    using PlaceholderLanguage::PlaceholderLanguage;

    void resolve_import(const ImportRecord& record, ImportContext& context,
                        std::vector<std::string_view>& targets) const override {
        std::string_view rest = record.module;
        if (rest.starts_with("std::") || rest.starts_with("core::") || rest.starts_with("alloc::")) return;

        std::string_view base = parent_dir(record.file);
        if (rest.starts_with("crate::")) {
            base = {};
            rest.remove_prefix(7);
        } else if (rest.starts_with("super::")) {
            base = parent_dir(base);
            rest.remove_prefix(7);
            while (rest.starts_with("super::")) {
                base = parent_dir(base);
                rest.remove_prefix(7);
            }
        } else if (rest.starts_with("self::")) {
            rest.remove_prefix(6);
        }

        std::vector<std::string_view> segments;
        for (std::size_t start = 0;;) {
            const auto sep = rest.find("::", start);
            if (sep == std::string_view::npos) {
                segments.push_back(rest.substr(start));
                break;
            }
            segments.push_back(rest.substr(start, sep - start));
            start = sep + 2;
        }

        // Longest module prefix first: the tail of a use path usually names an
        // item inside the file, not a file.
        for (std::size_t k = segments.size(); k >= 1; --k) {
            std::string joined;
            for (std::size_t i = 0; i < k; ++i) {
                if (i) joined.push_back('/');
                joined.append(segments[i]);
            }
            const std::string prefix = join_dir(base, joined);
            if (context.add_first_known({prefix + ".rs", prefix + "/mod.rs"}, targets)) return;
        }
    }
};

}  // namespace

std::unique_ptr<LanguageSupport> make_rust_support() {
    static constexpr std::string_view extensions[] = {"rs"};
    return std::make_unique<RustSupport>("Rust", extensions, tree_sitter_rust());
}

}  // namespace vantrell
