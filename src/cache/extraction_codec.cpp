/*
 * Converts one file's cached extraction to bytes and back by running the shared field lists with
 * one of two visitors. Writer appends varint numbers, length-prefixed texts and flag bytes after
 * room left for the checksum. Reader consumes the same sequence, checks every value against its
 * range and keeps the first failure. Language names travel as positions in a list built once from
 * the language registry, and file paths are not stored at all. The size assertions tie each record
 * to a mirror of its field list, so a record that grows without its list stops the build.
 */
#include "cache/extraction_codec.hpp"

#include <cstring>
#include <vector>

#include "languages/language.hpp"
#include "util/byte_codec.hpp"

namespace vantrell {
namespace {

// Mirrors of the records as the field lists in extraction_codec.hpp know them: a
// field added to a record changes its size, and these fail until it is added to
// its list (and kExtractionCodecFormat raised) — a field left out would be lost
// by every run that takes the record from the cache.
struct KnownSymbolRecord {
    std::string id, name;
    SymbolKind kind;
    std::string_view file;
    std::uint64_t line;
    std::uint64_t end_line;
    std::uint32_t start_byte;
    Visibility visibility;
    bool exported;
    std::optional<std::string> parent;
    std::optional<std::string_view> language;
};
struct KnownCallSiteRecord {
    std::string_view file;
    std::string caller, callee;
    std::optional<std::string> qualifier;
    std::uint64_t line;
};
struct KnownImportRecord {
    std::string_view file;
    std::string statement, module;
    std::uint64_t line;
};
struct KnownFileExtraction {
    std::vector<SymbolRecord> symbols;
    std::vector<ImportRecord> imports;
    std::vector<CallSiteRecord> calls;
    FileBindings bindings;
};
struct KnownCallFact {
    std::uint32_t scope;
    ReceiverForm form;
    std::string receiver, callee;
    std::uint64_t line;
    std::uint32_t arguments;
    std::string argument_types;
};
struct KnownImportFact {
    std::uint32_t scope;
    std::string local, module, name;
    std::uint64_t line;
    bool wildcard, exported;
};
struct KnownTypeFact {
    std::uint32_t scope;
    std::string name, type;
    bool from_call, alias;
};
struct KnownBaseFact {
    std::uint32_t symbol;
    std::string base;
};
struct KnownNamedFact {
    std::uint32_t scope;
    std::string name;
};
struct KnownFileBindings {
    bool present;
    std::vector<CallFact> calls;
    std::vector<ImportFact> imports;
    std::vector<TypeFact> types;
    std::vector<BaseFact> bases;
    std::vector<LocalFact> locals;
    std::vector<MemberFact> members;
    std::vector<CallbackFact> callbacks;
    std::vector<SignatureFact> signatures;
    std::vector<ArityFact> arities;
    std::string package;
    std::vector<LinkageFact> linkage;
    bool lists_exports;
    std::vector<std::string> exports;
};
// Each assertion pairs a record with its mirror above. A field that changes the record's size
// fails here until the mirror, the field list and the format number follow it.
static_assert(sizeof(CallFact) == sizeof(KnownCallFact), "a CallFact field is missing from fields()");
static_assert(sizeof(ImportFact) == sizeof(KnownImportFact), "an ImportFact field is missing from fields()");
static_assert(sizeof(TypeFact) == sizeof(KnownTypeFact), "a TypeFact field is missing from fields()");
static_assert(sizeof(BaseFact) == sizeof(KnownBaseFact), "a BaseFact field is missing from fields()");
static_assert(sizeof(LocalFact) == sizeof(KnownNamedFact), "a LocalFact field is missing from fields()");
static_assert(sizeof(MemberFact) == sizeof(KnownNamedFact), "a MemberFact field is missing from fields()");
struct KnownCallbackFact {
    std::uint32_t scope;
    ReceiverForm form;
    std::string receiver, callee;
    std::uint32_t argument, parameter;
    std::string name;
};
struct KnownSignatureFact {
    std::uint32_t symbol, argument, parameter;
    std::string type;
};
struct KnownLinkageFact {
    std::uint32_t symbol;
    bool defined, internal;
};
static_assert(sizeof(LinkageFact) == sizeof(KnownLinkageFact), "a LinkageFact field is missing from fields()");
static_assert(sizeof(CallbackFact) == sizeof(KnownCallbackFact), "a CallbackFact field is missing from fields()");
static_assert(sizeof(SignatureFact) == sizeof(KnownSignatureFact), "a SignatureFact field is missing from fields()");
struct KnownArityFact {
    std::uint32_t symbol, parameters;
    bool variadic;
    std::string parameter_types;
};
static_assert(sizeof(ArityFact) == sizeof(KnownArityFact), "an ArityFact field is missing from fields()");
static_assert(sizeof(FileBindings) == sizeof(KnownFileBindings), "a FileBindings field is missing from fields()");
static_assert(sizeof(SymbolRecord) == sizeof(KnownSymbolRecord), "a SymbolRecord field is missing from fields()");
static_assert(sizeof(CallSiteRecord) == sizeof(KnownCallSiteRecord), "a CallSiteRecord field is missing from fields()");
static_assert(sizeof(ImportRecord) == sizeof(KnownImportRecord), "an ImportRecord field is missing from fields()");
static_assert(sizeof(FileExtraction) == sizeof(KnownFileExtraction), "a FileExtraction field is missing from fields()");

// Every language name a record may carry, viewing the registry's constants: a
// decoded name is replaced by the constant it spells.
const std::vector<std::string_view>& known_languages() {
    // Built on first use and then shared; C++ initialises this static once even when threads reach
    // it together. Each registry language adds its display name and the name of each of its
    // extensions, and a repeated name keeps its first place. An entry stores a name's position in
    // this list, so the writer and the reader of an entry must see the list in the same order.
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> out;
        const auto add = [&out](std::string_view name) {
            for (const auto known : out) {
                if (known == name) return;
            }
            out.push_back(name);
        };
        for (const auto& language : LanguageRegistry::shared().implementations()) {
            add(language->display_name());
            for (const auto extension : language->file_extensions()) add(language->language_of_extension(extension));
        }
        return out;
    }();
    return names;
}

// A linear search over the known names. The miss value, one past the last position, is exactly
// what Reader::language rejects.
std::uint32_t language_index(std::string_view name) {
    const auto& names = known_languages();
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == name) return static_cast<std::uint32_t>(i);
    }
    return static_cast<std::uint32_t>(names.size());  // never: records name registered languages (and decoding refuses it)
}

class Writer {
public:
    explicit Writer(std::string& out) : out_(out) {}

    // Numbers go out as varints. number32 widens to 64 bits, so both widths share one encoding,
    // and only the reader tells them apart by its bound.
    void number(const std::uint64_t& value) { append_varint(out_, value); }
    void number32(const std::uint32_t& value) { number(value); }
    // A text is its byte length followed by its bytes: "ab" is the length 2 as a varint, then 'a'
    // and 'b'.
    void text(const std::string& value) {
        number(value.size());
        out_.append(value);
    }
    // One byte, 0 or 1. Reader reads it back through number and refuses anything above 1.
    void flag(const bool& value) { out_.push_back(value ? '\1' : '\0'); }
    template <class E>
    void kind(const E& value) {
        number(static_cast<std::uint64_t>(value));
    }
    void optional_text(const std::optional<std::string>& value) {
        flag(value.has_value());
        if (value) text(*value);
    }
    void language(const std::optional<std::string_view>& value) {
        // Its place among the known names: every key holds a digest of the engine
        // build, so an entry is only ever read by the build that wrote it, with
        // the same registry.
        flag(value.has_value());
        if (value) number(language_index(*value));
    }
    // Nothing is written: the decoder points every file view at the path it is given.
    void file(const std::string_view&) {}
    template <class T>
    void list(std::vector<T>& items) {
        number(items.size());
        for (auto& item : items) fields(*this, item);
    }

private:
    std::string& out_;
};

// Reads what Writer wrote; any inconsistency sets `failed` and yields empty
// values from then on, so a damaged entry costs no more than its own size.
class Reader {
public:
    // `bytes` is the payload without its checksum. Every file field will view `path`, so it must
    // outlive the decoded records.
    Reader(std::string_view bytes, std::string_view path) : in_(bytes), path_(path) {}

    bool failed = false;
    bool at_end() const { return pos_ == in_.size(); }

    // The value is zeroed before any check. Once a read has failed, every later read yields 0 and
    // the walk through the field lists goes on harmlessly to its end.
    void number(std::uint64_t& value) {
        value = 0;
        if (failed) return;
        const auto read = read_varint(in_, pos_);
        if (!read) return fail();
        value = *read;
    }
    // Rejects values that do not fit 32 bits, such as 4294967296. After an earlier failure v is 0
    // and passes this check, and failed stays set.
    void number32(std::uint32_t& value) {
        std::uint64_t v = 0;
        number(v);
        if (v > 0xFFFFFFFFu) return fail();
        value = static_cast<std::uint32_t>(v);
    }
    void text(std::string& value) {
        const std::string_view view = span();
        value.assign(view.data(), view.size());
    }
    void flag(bool& value) {
        std::uint64_t v = 0;
        number(v);
        if (v > 1) fail();
        value = v == 1;
    }
    template <class E>
    void kind(E& value) {
        std::uint64_t v = 0;
        number(v);
        // count_of picks the enum's count by overload, so a stored SymbolKind must lie below
        // kSymbolKindCount. The cast happens only for values in range.
        if (v >= count_of(value)) return fail();
        value = static_cast<E>(v);
    }
    void optional_text(std::optional<std::string>& value) {
        bool present = false;
        flag(present);
        if (!present) {
            value.reset();
            return;
        }
        value.emplace();
        text(*value);
    }
    // The value is reset first, so a missing or failed name leaves it empty. The failed test
    // matters: after a failed read index is 0, which would otherwise pass as the first known name.
    void language(std::optional<std::string_view>& value) {
        bool present = false;
        flag(present);
        value.reset();
        if (!present) return;
        std::uint64_t index = 0;
        number(index);
        const auto& names = known_languages();
        if (failed || index >= names.size()) return fail();
        value = names[index];
    }
    void file(std::string_view& value) { value = path_; }
    template <class T>
    void list(std::vector<T>& items) {
        std::uint64_t count = 0;
        number(count);
        // Every item takes at least one byte: a count beyond what is left is damage,
        // and nothing is reserved for it.
        if (failed || count > in_.size() - pos_) return fail();
        items.clear();
        items.reserve(count);
        // The loop stops at the first failure. The partly filled list is never used, because
        // decode_extraction then returns nothing.
        for (std::uint64_t i = 0; i < count && !failed; ++i) {
            fields(*this, items.emplace_back());
        }
    }

private:
    static constexpr std::uint64_t count_of(SymbolKind) { return kSymbolKindCount; }
    static constexpr std::uint64_t count_of(Visibility) { return kVisibilityCount; }
    static constexpr std::uint64_t count_of(ReceiverForm) { return kReceiverFormCount; }

    // The length is checked against the bytes left before slicing, in the same way as list counts.
    // The returned view points into the input, and text copies it.
    std::string_view span() {
        std::uint64_t size = 0;
        number(size);
        if (failed || size > in_.size() - pos_) {
            fail();
            return {};
        }
        const std::string_view out = in_.substr(pos_, size);
        pos_ += size;
        return out;
    }
    void fail() { failed = true; }

    std::string_view in_;
    std::string_view path_;
    std::size_t pos_ = 0;
};

}  // namespace

std::string encode_extraction(const CachedExtraction& value) {
    // The string starts with kChecksumBytes zero bytes, room for the checksum that seal_checksum
    // puts at the front once the payload is complete.
    std::string out(kChecksumBytes, '\0');
    Writer writer(out);
    // The writer only reads: the field lists take non-const records so that one
    // list serves both directions.
    fields(writer, const_cast<CachedExtraction&>(value));
    seal_checksum(out);
    return out;
}

// Bytes are accepted only when two things hold. checked_payload must find the checksum intact, and
// the reader must end without failure exactly at the payload's end. Trailing bytes after a
// complete record therefore also count as damage.
std::optional<CachedExtraction> decode_extraction(std::string_view bytes, std::string_view path) {
    const auto payload = checked_payload(bytes);
    if (!payload) return std::nullopt;
    Reader reader(*payload, path);
    CachedExtraction value;
    fields(reader, value);
    if (reader.failed || !reader.at_end()) return std::nullopt;
    return value;
}

}  // namespace vantrell
