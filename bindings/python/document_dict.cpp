#include "document_dict.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string_view>
#include <vector>

#include "util/open_table.hpp"
#include "util/strings.hpp"
#include "util/text.hpp"

namespace vantrell::python {
namespace {

// Owns one reference; releases it unless handed on with release().
class Ref {
public:
    Ref() = default;
    explicit Ref(PyObject* p) : p_(p) {}
    ~Ref() { Py_XDECREF(p_); }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    Ref(Ref&& o) noexcept : p_(o.p_) { o.p_ = nullptr; }
    Ref& operator=(Ref&& o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }
    PyObject* get() const { return p_; }
    PyObject* release() {
        PyObject* p = p_;
        p_ = nullptr;
        return p;
    }
    explicit operator bool() const { return p_ != nullptr; }

private:
    PyObject* p_ = nullptr;
};

// Thrown after a Python exception has been set; caught at the entry point.
struct PythonError {};

PyObject* check(PyObject* p) {
    if (p == nullptr) throw PythonError{};
    return p;
}

// Builds every value of the document. Each distinct text becomes one str object
// shared by all its uses (ids, paths, kinds, languages repeat many times), and
// the keys are interned once.
class Builder {
public:
    Builder() {
        for (std::size_t i = 0; i < kSymbolKindCount; ++i) kinds_[i] = Ref(check(text(kind_name(static_cast<SymbolKind>(i)))));
        for (std::size_t i = 0; i < kVisibilityCount; ++i) {
            visibilities_[i] = Ref(check(text(visibility_name(static_cast<Visibility>(i)))));
        }
        for (std::size_t i = 0; i < kCallReasonCount; ++i) {
            reasons_[i] = Ref(check(text(reason_name(static_cast<CallReason>(i)))));
            tiers_[i] = Ref(check(text(tier_name(static_cast<CallReason>(i)))));
        }
    }
    ~Builder() {
        texts_.for_each([](auto, PyObject* object) { Py_XDECREF(object); });
        keys_.for_each([](auto, PyObject* object) { Py_XDECREF(object); });
        for (PyObject* object : integers_) Py_XDECREF(object);
        floats_.for_each([](auto, PyObject* object) { Py_XDECREF(object); });
    }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;

    PyObject* build(const ResultDocument& d) {
        // Distinct texts: mostly each symbol's id and name, each file's path.
        texts_.reserve(2 * d.symbols.size() + d.files.size() + d.folders.size() + d.file_imports.size() +
                       2 * d.communities.size() + 2 * d.processes.size());
        Ref root(check(PyDict_New()));
        set(root, "version", own(text(d.version)));
        set(root, "metadata", metadata(d.metadata));
        set(root, "stats", stats(d.stats));

        Ref structure(check(PyDict_New()));
        set(structure, "files", list(d.files, [&](const FileEntry& f) {
                return object({{"path", text(f.path)},
                               {"language", optional(f.language)},
                               {"size", integer(f.size)},
                               {"lines", integer(f.lines)}});
            }));
        set(structure, "folders", list(d.folders, [&](const FolderEntry& f) {
                return object({{"path", text(f.path)}, {"file_count", integer(f.file_count)}});
            }));
        set(root, "structure", structure.release());

        set(root, "symbols", list(d.symbols, [&](const StoredSymbol& s) {
                return object({{"id", text(s.id)},
                               {"name", text(s.name)},
                               {"type", shared(kinds_[static_cast<std::size_t>(s.kind)])},
                               {"file", text(s.file)},
                               {"line", integer(s.line)},
                               {"visibility", shared(visibilities_[static_cast<std::size_t>(s.visibility)])},
                               {"exported", boolean(s.exported)},
                               {"parent", optional(s.parent)},
                               {"language", optional(s.language)}});
            }));

        Ref imports(check(PyDict_New()));
        set(imports, "file_imports", list(d.file_imports, [&](const FileImport& i) {
                return object({{"from", text(i.from)}, {"to", text(i.to)}, {"statement", text(i.statement)}});
            }));
        set(imports, "project_references", list(d.project_references, [&](const ProjectRef& r) {
                return object({{"from", text(r.from)}, {"to", text(r.to)}, {"type", text(r.type)}});
            }));
        set(imports, "package_references", list(d.package_references, [&](const PackageRef& r) {
                return object({{"project", text(r.project)}, {"package", text(r.package)}, {"version", text(r.version)}});
            }));
        set(root, "imports", imports.release());

        set(root, "calls", list(d.calls, [&](const CallRow& c) {
                const auto reason = static_cast<std::size_t>(c.edge.reason);
                return object({{"from", text(c.from)},
                               {"to", text(c.to)},
                               {"confidence", number(c.edge.confidence)},
                               {"tier", shared(tiers_[reason])},
                               {"reason", shared(reasons_[reason])},
                               {"line", integer(c.edge.line)}});
            }));
        set(root, "communities", list(d.communities, [&](const CommunityEntry& c) {
                return object({{"id", text(c.id)},
                               {"label", text(c.label)},
                               {"members", text_list(c.members)},
                               {"cohesion", number(c.cohesion)},
                               {"primary_language", text(c.primary_language)}});
            }));
        set(root, "processes", list(d.processes, [&](const ProcessEntry& p) {
                return object({{"id", text(p.id)},
                               {"entry", text(p.entry)},
                               {"terminal", text(p.terminal)},
                               {"steps", text_list(p.steps)},
                               {"type", text(p.process_type)},
                               {"total_confidence", number(p.total_confidence)}});
            }));
        return root.release();
    }

private:
    struct Member {
        const char* key;
        PyObject* value;  // a new reference, or null after a failure
    };

    // --- values: each returns a new reference or null with an exception set ---

    PyObject* text(std::string_view s) {
        // Most texts are views of the graph's pooled copies, and one id recurs
        // through symbols, calls, members and steps at the same address: a
        // slot per address answers them without hashing the bytes.
        Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(s.data()) >> 3 ^ s.size()) & (kRecent - 1)];
        if (recent.data == s.data() && recent.size == s.size() && recent.object != nullptr) {
            return Py_NewRef(recent.object);
        }
        PyObject* found = lookup_text(s);
        if (found != nullptr) recent = Recent{s.data(), s.size(), found};
        return found;
    }
    PyObject* lookup_text(std::string_view s) {
        PyObject*& shared = texts_.slot(s);
        if (shared != nullptr) return Py_NewRef(shared);
        // The document writer repairs invalid UTF-8 the same way.
        PyObject* object = is_valid_utf8(s)
                               ? PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "strict")
                               : decode_lossy(s);
        if (object == nullptr) return nullptr;
        shared = Py_NewRef(object);
        return object;
    }
    static PyObject* decode_lossy(std::string_view s) {
        const std::string repaired = lossy_utf8(s);
        return PyUnicode_DecodeUTF8(repaired.data(), static_cast<Py_ssize_t>(repaired.size()), "strict");
    }
    PyObject* own(PyObject* p) { return check(p); }
    static PyObject* shared(const Ref& r) { return Py_NewRef(r.get()); }
    PyObject* optional(const std::optional<std::string_view>& s) { return s ? text(*s) : Py_NewRef(Py_None); }
    // Line numbers and confidences repeat across hundreds of thousands of
    // entries: small whole numbers and every distinct float are made once.
    PyObject* integer(std::uint64_t v) {
        if (v >= kSharedIntegers) return PyLong_FromUnsignedLongLong(v);
        if (integers_.size() <= v) integers_.resize(v + 1);
        PyObject*& slot = integers_[v];
        if (slot == nullptr) slot = PyLong_FromUnsignedLongLong(v);
        return slot == nullptr ? nullptr : Py_NewRef(slot);
    }
    static PyObject* boolean(bool v) { return PyBool_FromLong(v); }
    // Non-finite numbers are written as null.
    PyObject* number(double v) {
        if (!std::isfinite(v)) return Py_NewRef(Py_None);
        PyObject*& slot = floats_.slot(std::bit_cast<std::uint64_t>(v));
        if (slot == nullptr) slot = PyFloat_FromDouble(v);
        return slot == nullptr ? nullptr : Py_NewRef(slot);
    }

    PyObject* text_list(const std::vector<std::string_view>& items) {
        Ref out(PyList_New(static_cast<Py_ssize_t>(items.size())));
        if (!out) return nullptr;
        for (std::size_t i = 0; i < items.size(); ++i) {
            PyObject* item = text(items[i]);
            if (item == nullptr) return nullptr;
            PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), item);
        }
        return out.release();
    }

    // A borrowed reference to the interned key, or null with an exception set.
    PyObject* key(const char* name) {
        PyObject*& k = keys_.slot(reinterpret_cast<std::uintptr_t>(name));
        if (k == nullptr) k = PyUnicode_InternFromString(name);
        return k;
    }

    // A dict of the members in order; takes every value reference, also on failure.
    // (Not made presized: a presized dict gets the general key table, half as
    // large again per entry as the one for text keys that an empty dict grows into.)
    PyObject* object(std::initializer_list<Member> members) {
        Ref out(empty_record(members));
        bool ok = static_cast<bool>(out);
        for (const auto& m : members) {
            Ref value(m.value);
            if (!ok) continue;
            PyObject* k = value ? key(m.key) : nullptr;
            if (k == nullptr || PyDict_SetItem(out.get(), k, value.get()) < 0) ok = false;
        }
        return ok ? out.release() : nullptr;
    }

    // A dict to fill with the members: an empty one, or for a record with more
    // members than an empty dict holds before its table grows, a copy of a dict
    // of the record's keys (values None) whose table has room for them all, so
    // that filling it replaces values instead of growing the table.
    PyObject* empty_record(std::initializer_list<Member> members) {
        constexpr std::size_t kEmptyDictRoom = 5;
        if (members.size() <= kEmptyDictRoom) return PyDict_New();
        std::uint64_t mix = members.size();
        for (const auto& m : members) mix = mix * 0x100000001B3ull ^ reinterpret_cast<std::uintptr_t>(m.key);
        std::size_t& position = shape_numbers_.slot(mix);  // in shapes_, plus one
        const auto same_keys = [&](const Shape& shape) {
            return std::equal(shape.keys.begin(), shape.keys.end(), members.begin(), members.end(),
                              [](const char* k, const Member& m) { return k == m.key; });
        };
        if (position == 0) {
            Shape shape;
            Ref model(PyDict_New());
            if (!model) return nullptr;
            for (const auto& m : members) {
                PyObject* k = key(m.key);
                if (k == nullptr || PyDict_SetItem(model.get(), k, Py_None) < 0) return nullptr;
                shape.keys.push_back(m.key);
            }
            shape.model = std::move(model);
            shapes_.push_back(std::move(shape));
            position = shapes_.size();
        }
        const Shape& shape = shapes_[position - 1];
        // Another key list that mixes to the same number is built from scratch.
        if (!same_keys(shape)) return PyDict_New();
        return PyDict_Copy(shape.model.get());
    }

    template <class T, class F>
    PyObject* list(const std::vector<T>& items, F&& make) {
        Ref out(check(PyList_New(static_cast<Py_ssize_t>(items.size()))));
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Ctrl-C must not wait for a document of millions of entries.
            if ((++built_ & 0xFFFF) == 0 && PyErr_CheckSignals() < 0) throw PythonError{};
            PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), check(make(items[i])));
        }
        return out.release();
    }

    void set(Ref& dict, const char* name, PyObject* value) {
        Ref v(check(value));
        if (PyDict_SetItem(dict.get(), check(key(name)), v.get()) < 0) throw PythonError{};
    }

    PyObject* metadata(const RunMetadata& m) {
        Ref timings(check(PyDict_New()));
        for (const auto* t : in_key_order(m.phase_timings)) set_text_key(timings, t->first, number(t->second));
        return check(object({{"repo_name", text(m.repo_name)},
                             {"repo_path", text(m.repo_path)},
                             {"analysed_at", text(m.analysed_at)},
                             {"vantrell_version", text(m.vantrell_version)},
                             {"commit_hash", m.commit_hash ? text(*m.commit_hash) : Py_NewRef(Py_None)},
                             {"analysis_duration_ms", number(m.analysis_duration_ms)},
                             {"phase_timings", timings.release()}}));
    }

    PyObject* stats(const DocumentStats& s) {
        Ref languages(check(PyDict_New()));
        for (const auto* l : in_key_order(s.languages)) set_text_key(languages, l->first, integer(l->second));
        return check(object({{"files", integer(s.files)},
                             {"folders", integer(s.folders)},
                             {"symbols", integer(s.symbols)},
                             {"calls", integer(s.calls)},
                             {"imports", integer(s.imports)},
                             {"communities", integer(s.communities)},
                             {"processes", integer(s.processes)},
                             {"languages", languages.release()}}));
    }

    void set_text_key(Ref& dict, std::string_view name, PyObject* value) {
        Ref v(check(value));
        Ref k(check(text(name)));
        if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) throw PythonError{};
    }

    std::array<Ref, kSymbolKindCount> kinds_;
    std::array<Ref, kVisibilityCount> visibilities_;
    std::array<Ref, kCallReasonCount> reasons_;
    std::array<Ref, kCallReasonCount> tiers_;
    static constexpr std::uint64_t kSharedIntegers = 1 << 16;
    ViewTable<PyObject*> texts_;
    struct Recent {
        const char* data = nullptr;
        std::size_t size = 0;
        PyObject* object = nullptr;  // borrowed from texts_
    };
    static constexpr std::size_t kRecent = 1 << 13;
    std::vector<Recent> recent_ = std::vector<Recent>(kRecent);
    std::vector<PyObject*> integers_;
    WordTable<PyObject*> floats_;
    WordTable<PyObject*> keys_;  // by the address of the key's literal
    struct Shape {
        std::vector<const char*> keys;
        Ref model;
    };
    std::vector<Shape> shapes_;
    WordTable<std::size_t> shape_numbers_;
    std::uint64_t built_ = 0;
};

}  // namespace

PyObject* document_to_dict(const ResultDocument& document) {
    try {
        Builder builder;
        return builder.build(document);
    } catch (const PythonError&) {
        return nullptr;
    }
}

}  // namespace vantrell::python
