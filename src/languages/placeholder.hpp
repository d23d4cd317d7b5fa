/*
 * Implements LanguageSupport with a name, extension list and grammar fixed at construction, while
 * every extractor returns an empty list and the builtin set is empty. It lets a language's files
 * be matched by extension through the registry without producing symbols, imports or calls. The
 * grammar may be null, and is_enabled keeps the base default of true.
 */
#pragma once
// A language that is registered (its files are recognised and counted) but whose
// extractors do not yet produce records.

#include <span>
#include <string_view>

#include "languages/mod.hpp"

namespace vantrell {

class PlaceholderLanguage : public LanguageSupport {
public:
    // Keeps the name view and the extension span as given, so the characters and the array they
    // point into must outlive this object.
    PlaceholderLanguage(std::string_view name, std::span<const std::string_view> extensions, const TSLanguage* grammar)
        : name_(name), extensions_(extensions), grammar_(grammar) {}

    std::span<const std::string_view> file_extensions() const override { return extensions_; }
    std::string_view display_name() const override { return name_; }
    const TSLanguage* grammar() const override { return grammar_; }
    std::vector<SymbolRecord> extract_symbols(const TSTree*, std::string_view, std::string_view) const override {
        return {};
    }
    std::vector<ImportRecord> extract_imports(const TSTree*, std::string_view, std::string_view) const override {
        return {};
    }
    std::vector<CallSiteRecord> extract_calls(const TSTree*, std::string_view, std::string_view) const override {
        return {};
    }
    const StringSet& builtin_names() const override {
        // A function-local static, so the returned reference stays valid after the call. One
        // instance is shared by every placeholder.
        static const StringSet empty;
        return empty;
    }

private:
    std::string_view name_;
    std::span<const std::string_view> extensions_;
    const TSLanguage* grammar_;
};

}  // namespace vantrell
