/*
 * Turns a document's lists and counts into a compact checksummed payload and back. A single set of
 * `fields` overloads fixes each record's field order, and both Writer and Reader walk it, so
 * encoding and decoding read the same sequence. Writer gives every distinct text a number and
 * writes only that number into its body. encode then lays out the checksum room, the format, the
 * text table and the body. decode verifies the checksum, reads the head, then the fields, and
 * rejects the document on any failure or leftover byte.
 */
#include "output/document_codec.hpp"

#include <bit>
#include <cstring>
#include <string_view>
#include <utility>
#include <vector>

#include "util/byte_codec.hpp"

namespace vantrell {
namespace {

// The field lists, shared by the writer and the reader. `io` offers text,
// optional_text, number, optional_number, real, flag, kind (an enum below its
// count), texts (a list of texts) and list (of records).
template <class Io>
void fields(Io& io, FileEntry& r) {
    // Each overload's order is the byte layout; reordering or adding a field changes what existing
    // bytes mean.
    io.text(r.path);
    io.optional_text(r.language);
    io.number(r.size);
    io.number(r.lines);
}

template <class Io>
void fields(Io& io, FolderEntry& r) {
    io.text(r.path);
    io.number(r.file_count);
}

template <class Io>
void fields(Io& io, StoredSymbol& r) {
    io.text(r.id);
    io.text(r.name);
    // The count lets the reader reject any value outside the enum.
    io.kind(r.kind, kSymbolKindCount);
    io.text(r.file);
    io.kind(r.visibility, kVisibilityCount);
    io.optional_text(r.parent);
    io.optional_text(r.language);
    io.number(r.line);
    io.flag(r.exported);
    io.optional_number(r.end_line);
}

template <class Io>
void fields(Io& io, FileImport& r) {
    io.text(r.from);
    io.text(r.to);
    io.text(r.statement);
}

template <class Io>
void fields(Io& io, ProjectRef& r) {
    io.text(r.from);
    io.text(r.to);
    io.text(r.type);
}

template <class Io>
void fields(Io& io, PackageRef& r) {
    io.text(r.project);
    io.text(r.package);
    io.text(r.version);
}

template <class Io>
void fields(Io& io, CallRow& r) {
    io.text(r.from);
    io.text(r.to);
    io.kind(r.edge.reason, kCallReasonCount);
    io.real(r.edge.confidence);
    io.number(r.edge.line);
}

template <class Io>
void fields(Io& io, UnresolvedCall& r) {
    io.text(r.file);
    io.number(r.line);
    io.text(r.caller);
    io.text(r.callee);
}

template <class Io>
void fields(Io& io, CommunityEntry& r) {
    io.text(r.id);
    io.text(r.label);
    io.texts(r.members);
    io.text(r.primary_language);
    io.real(r.cohesion);
}

template <class Io>
void fields(Io& io, ProcessEntry& r) {
    io.text(r.id);
    io.text(r.entry);
    io.text(r.terminal);
    io.texts(r.steps);
    io.text(r.process_type);
    io.real(r.total_confidence);
}

template <class Io>
void fields(Io& io, std::pair<std::string, std::uint64_t>& r) {
    // Language names are owned strings in the stats, so reading copies the text instead of viewing
    // it.
    io.owned_text(r.first);
    io.number(r.second);
}

template <class Io>
void fields(Io& io, DocumentStats& r) {
    io.number(r.files);
    io.number(r.folders);
    io.number(r.symbols);
    io.number(r.calls);
    io.number(r.imports);
    io.number(r.communities);
    io.number(r.processes);
    io.list(r.languages);
}

template <class Io>
void fields(Io& io, ResultDocument& r) {
    // Version and metadata are not written; a decoded document keeps the default version and empty
    // metadata.
    fields(io, r.stats);
    io.list(r.files);
    io.list(r.folders);
    io.list(r.symbols);
    io.list(r.file_imports);
    io.list(r.project_references);
    io.list(r.package_references);
    io.list(r.calls);
    // A presence byte comes before the list: an absent list costs one zero byte and nothing else.
    bool unresolved = r.unresolved_calls.has_value();
    io.flag(unresolved);
    if (unresolved) {
        // On reading, the optional starts empty and must be created before the list can fill it;
        // on writing, it already holds a value.
        if (!r.unresolved_calls) r.unresolved_calls.emplace();
        io.list(*r.unresolved_calls);
    }
    io.list(r.communities);
    io.list(r.processes);
}

// Records in `body`, each text as its number in the table.
class Writer {
public:
    std::string body;
    // Texts in order of first use; a text's number is its index here.
    std::vector<std::string_view> table;

    void number(const std::uint64_t& v) { append_varint(body, v); }
    void optional_number(const std::optional<std::uint64_t>& v) {
        flag(v.has_value());
        if (v) number(*v);
    }
    void real(const double& v) {
        // The double's eight raw bytes, in the machine's byte order, are read back the same way by
        // Reader::real.
        const auto bits = std::bit_cast<std::uint64_t>(v);
        body.append(reinterpret_cast<const char*>(&bits), sizeof bits);
    }
    void flag(const bool& v) { body.push_back(v ? '\1' : '\0'); }
    template <class E>
    void kind(const E& v, std::size_t) {
        number(static_cast<std::uint64_t>(v));
    }
    void text(const std::string_view& s) { number(number_of(s)); }
    void owned_text(const std::string& s) { text(s); }
    // 0 for none, else the text's number plus one.
    void optional_text(const std::optional<std::string_view>& s) { number(s ? number_of(*s) + 1 : 0); }
    void texts(const std::vector<std::string_view>& items) {
        number(items.size());
        for (const auto& item : items) text(item);
    }
    template <class T>
    void list(const std::vector<T>& items) {
        number(items.size());
        // The `fields` overloads take non-const references so Reader can share them; Writer's
        // members take const references and only read.
        for (const T& item : items) fields(*this, const_cast<T&>(item));
    }

private:
    std::uint64_t number_of(std::string_view s) {
        // A repeated text reuses its number: "a", "b", "a" are written as 0, 1, 0, and the table
        // is [a, b].
        const auto [it, fresh] = numbers_.try_emplace(s, table.size());
        if (fresh) table.push_back(s);
        return it->second;
    }
    ViewMap<std::uint64_t> numbers_;
};

class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    bool failed = false;
    bool at_end() const { return pos_ == in_.size(); }

    // The format and the table of texts that lead the payload.
    void head() {
        // Bytes of another format are rejected before anything else is read.
        if (read_number() != kDocumentCodecFormat) return fail();
        const std::uint64_t count = read_count();
        table_.reserve(count);
        for (std::uint64_t i = 0; i < count && !failed; ++i) {
            const std::uint64_t size = read_number();
            // Each text's length is checked against the bytes left before it is sliced.
            if (failed || size > in_.size() - pos_) return fail();
            // The table views the input, so the decoded lists point into the payload.
            table_.push_back(in_.substr(pos_, size));
            pos_ += size;
        }
    }

    void number(std::uint64_t& v) { v = read_number(); }
    void optional_number(std::optional<std::uint64_t>& v) {
        bool present = false;
        flag(present);
        if (present) v = read_number();
    }
    void real(double& v) {
        std::uint64_t bits = 0;
        if (in_.size() - pos_ < sizeof bits) return fail();
        std::memcpy(&bits, in_.data() + pos_, sizeof bits);
        pos_ += sizeof bits;
        v = std::bit_cast<double>(bits);
    }
    void flag(bool& v) {
        if (pos_ >= in_.size()) return fail();
        const char c = in_[pos_++];
        // Only bytes 0 and 1 are accepted as flags.
        if (c != '\0' && c != '\1') return fail();
        v = c == '\1';
    }
    template <class E>
    void kind(E& v, std::size_t count) {
        const std::uint64_t n = read_number();
        if (n >= count) return fail();
        v = static_cast<E>(n);
    }
    void text(std::string_view& s) {
        const std::uint64_t n = read_number();
        // A number beyond the table fails rather than indexing out of range.
        if (n >= table_.size()) return fail();
        s = table_[n];
    }
    void owned_text(std::string& s) {
        std::string_view view;
        text(view);
        s.assign(view);
    }
    void optional_text(std::optional<std::string_view>& s) {
        const std::uint64_t n = read_number();
        if (n == 0) return;
        // n is at least 1 here, so n - 1 cannot wrap around; 1 maps to table entry 0.
        if (n - 1 >= table_.size()) return fail();
        s = table_[n - 1];
    }
    void texts(std::vector<std::string_view>& items) {
        const std::uint64_t count = read_count();
        // read_count has already bounded count by the bytes left, so this resize cannot be driven
        // arbitrarily large.
        items.resize(count);
        for (auto& item : items) text(item);
    }
    template <class T>
    void list(std::vector<T>& items) {
        const std::uint64_t count = read_count();
        items.resize(count);
        for (T& item : items) {
            // Once a read fails, no more records are read and the remaining items stay default.
            if (failed) return;
            fields(*this, item);
        }
    }

private:
    std::uint64_t read_number() {
        // After a failure, no further bytes are read and every number reads as 0.
        const auto value = failed ? std::nullopt : read_varint(in_, pos_);
        if (!value) fail();
        return value.value_or(0);
    }
    // A count of items that each take at least one byte: never more than are left.
    std::uint64_t read_count() {
        const std::uint64_t count = read_number();
        // For example, a count of 10 with only 4 bytes left fails, since each item needs at least
        // one byte.
        if (count > in_.size() - pos_) {
            fail();
            return 0;
        }
        return count;
    }
    void fail() { failed = true; }

    std::string_view in_;
    std::size_t pos_ = 0;
    std::vector<std::string_view> table_;
};

}  // namespace

std::string encode_document_lists(const ResultDocument& document) {
    Writer writer;
    fields(writer, const_cast<ResultDocument&>(document));
    // The front kChecksumBytes are zero placeholders that seal_checksum fills in over the finished
    // payload.
    std::string payload(kChecksumBytes, '\0');
    append_varint(payload, kDocumentCodecFormat);
    append_varint(payload, writer.table.size());
    // The table comes before the body because Reader resolves text numbers only against a table it
    // has already read.
    for (const auto text : writer.table) {
        append_varint(payload, text.size());
        payload.append(text);
    }
    payload += writer.body;
    seal_checksum(payload);
    return payload;
}

std::optional<ResultDocument> decode_document_lists(std::shared_ptr<const std::string> bytes) {
    if (!bytes) return std::nullopt;
    // Yields nothing unless the checksum check passes, so damaged bytes never reach the Reader.
    const auto payload = checked_payload(*bytes);
    if (!payload) return std::nullopt;
    Reader reader(*payload);
    reader.head();
    ResultDocument document;
    if (!reader.failed) fields(reader, document);
    // Leftover bytes after the last list also make the result nothing.
    if (reader.failed || !reader.at_end()) return std::nullopt;
    // The lists view the table's slices of these bytes, so the document must keep them.
    document.kept_bytes = std::move(bytes);
    return document;
}

}  // namespace vantrell
