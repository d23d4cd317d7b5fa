#pragma once
// One file's extraction result as bytes for the extraction cache, and back.
//
// Every record type lists its fields once, in `fields` below; the encoder and
// the decoder both walk that list, so a field added to a record is added to the
// cache by adding it there (and raising kExtractionCodecFormat, which is part of
// every cache key, so entries written without the field are never read).
//
// Texts that view something outside the record (the file path, a language's
// constant name) are not stored: decoding points them at the path and the
// language names it is given.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "languages/extraction.hpp"

namespace vantrell {

// Raised whenever what an entry holds changes meaning or layout.
inline constexpr std::uint32_t kExtractionCodecFormat = 5;

// What the cache keeps of one file: its measured lines and its records.
struct CachedExtraction {
    std::uint64_t lines = 0;
    FileExtraction records;
};

// A checksum of the payload leads the bytes: an entry damaged on disk decodes
// to nothing rather than to other records.
std::string encode_extraction(const CachedExtraction& value);

// Absent for bytes encode_extraction did not make (damaged, truncated, another
// format, a language not among those known); what decodes encodes back to the
// same bytes. `path` is what the records'
// `file` views; it must outlive them.
std::optional<CachedExtraction> decode_extraction(std::string_view bytes, std::string_view path);

// The field lists, shared by the encoder and the decoder. `io` offers
// text(std::string&), number(std::uint64_t&), flag(bool&), kind(E&) for an enum
// with a count, optional_text, language (a constant name) and file (a view of
// the path, not stored).
template <class Io>
void fields(Io& io, SymbolRecord& r) {
    io.text(r.id);
    io.text(r.name);
    io.kind(r.kind);
    io.file(r.file);
    io.number(r.line);
    io.number(r.end_line);
    io.number32(r.start_byte);
    io.kind(r.visibility);
    io.flag(r.exported);
    io.optional_text(r.parent);
    io.language(r.language);
}

template <class Io>
void fields(Io& io, std::string& r) {
    io.text(r);
}

template <class Io>
void fields(Io& io, CallFact& r) {
    io.number32(r.scope);
    io.kind(r.form);
    io.text(r.receiver);
    io.text(r.callee);
    io.number(r.line);
    io.number32(r.arguments);
    io.text(r.argument_types);
}

template <class Io>
void fields(Io& io, ImportFact& r) {
    io.number32(r.scope);
    io.text(r.local);
    io.text(r.module);
    io.text(r.name);
    io.number(r.line);
    io.flag(r.wildcard);
    io.flag(r.exported);
}

template <class Io>
void fields(Io& io, TypeFact& r) {
    io.number32(r.scope);
    io.text(r.name);
    io.text(r.type);
    io.flag(r.from_call);
    io.flag(r.alias);
}

template <class Io>
void fields(Io& io, BaseFact& r) {
    io.number32(r.symbol);
    io.text(r.base);
}

template <class Io>
void fields(Io& io, LocalFact& r) {
    io.number32(r.scope);
    io.text(r.name);
}

template <class Io>
void fields(Io& io, MemberFact& r) {
    io.number32(r.owner);
    io.text(r.name);
}

template <class Io>
void fields(Io& io, CallbackFact& r) {
    io.number32(r.scope);
    io.kind(r.form);
    io.text(r.receiver);
    io.text(r.callee);
    io.number32(r.argument);
    io.number32(r.parameter);
    io.text(r.name);
}

template <class Io>
void fields(Io& io, SignatureFact& r) {
    io.number32(r.symbol);
    io.number32(r.argument);
    io.number32(r.parameter);
    io.text(r.type);
}

template <class Io>
void fields(Io& io, ArityFact& r) {
    io.number32(r.symbol);
    io.number32(r.parameters);
    io.flag(r.variadic);
    io.text(r.parameter_types);
}

template <class Io>
void fields(Io& io, LinkageFact& r) {
    io.number32(r.symbol);
    io.flag(r.defined);
    io.flag(r.internal);
}

template <class Io>
void fields(Io& io, FileBindings& r) {
    io.flag(r.present);
    io.list(r.calls);
    io.list(r.imports);
    io.list(r.types);
    io.list(r.bases);
    io.list(r.locals);
    io.list(r.members);
    io.list(r.callbacks);
    io.list(r.signatures);
    io.list(r.arities);
    io.text(r.package);
    io.list(r.linkage);
    io.flag(r.lists_exports);
    io.list(r.exports);
}

template <class Io>
void fields(Io& io, CallSiteRecord& r) {
    io.file(r.file);
    io.text(r.caller);
    io.text(r.callee);
    io.optional_text(r.qualifier);
    io.number(r.line);
}

template <class Io>
void fields(Io& io, ImportRecord& r) {
    io.file(r.file);
    io.text(r.statement);
    io.text(r.module);
    io.number(r.line);
}

template <class Io>
void fields(Io& io, CachedExtraction& r) {
    io.number(r.lines);
    io.list(r.records.symbols);
    io.list(r.records.imports);
    io.list(r.records.calls);
    fields(io, r.records.bindings);
}

}  // namespace vantrell
