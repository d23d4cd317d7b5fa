#include "document_dict.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cmath>
#include <string_view>
#include <vector>

#include "output/document_layout.hpp"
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
        return members([&] { layout(d, *this); });
    }

    // --- the document's layout, written as dicts and lists ---

    void value(const char* key, std::string_view s) { add(key, text(s)); }
    void value(const char* key, const std::optional<std::string_view>& s) { add(key, optional(s)); }
    void value(const char* key, std::uint64_t v) { add(key, integer(v)); }
    void value(const char* key, bool v) { add(key, boolean(v)); }
    void value(const char* key, double v) { add(key, number(v)); }
    void value(const char* key, SymbolKind kind) { add(key, shared(kinds_[static_cast<std::size_t>(kind)])); }
    void value(const char* key, Visibility visibility) {
        add(key, shared(visibilities_[static_cast<std::size_t>(visibility)]));
    }
    void value(const char* key, CallReason reason) { add(key, shared(reasons_[static_cast<std::size_t>(reason)])); }
    void value(const char* key, Tier tier) { add(key, shared(tiers_[static_cast<std::size_t>(tier.reason)])); }
    void value(const char* key, TextList list) { add(key, text_list(list.items)); }

    template <class F>
    void object(const char* key, F&& write_members) {
        add(key, members(write_members));
    }

    template <class T>
    void records(const char* key, const std::vector<T>& items) {
        Ref out(check(PyList_New(static_cast<Py_ssize_t>(items.size()))));
        for (std::size_t i = 0; i < items.size(); ++i) {
            // Ctrl-C must not wait for a document of millions of entries.
            if ((++built_ & 0xFFFF) == 0 && PyErr_CheckSignals() < 0) throw PythonError{};
            PyList_SET_ITEM(out.get(), static_cast<Py_ssize_t>(i), members([&] { layout(items[i], *this); }));
        }
        add(key, out.release());
    }

    template <class V>
    void sorted(const char* key, const std::vector<std::pair<std::string, V>>& entries) {
        Ref dict(check(PyDict_New()));
        for (const auto* entry : in_key_order(entries)) {
            Ref v(check(entry_value(entry->second)));
            Ref k(check(text(entry->first)));
            if (PyDict_SetItem(dict.get(), k.get(), v.get()) < 0) throw PythonError{};
        }
        add(key, dict.release());
    }

private:
    // The members of the objects being built, innermost last; each level keeps
    // its vectors from record to record, so building a record allocates nothing
    // but its Python objects.
    struct Level {
        std::vector<const char*> keys;
        std::vector<Ref> values;
    };
    // The keys of one kind of record, in order.
    struct Shape {
        std::vector<const char*> keys;
        std::vector<PyObject*> key_objects;  // borrowed from keys_
        Ref model;                           // none for records an empty dict holds
    };

    // Takes the new reference `value` (null: a Python exception is set) as a
    // member of the innermost open object.
    void add(const char* key, PyObject* value) {
        Ref owned(check(value));
        Level& level = levels_[depth_ - 1];
        level.keys.push_back(key);
        level.values.push_back(std::move(owned));
    }

    // A dict of the members write_members() adds, in order: a new reference.
    template <class F>
    PyObject* members(F&& write_members) {
        if (depth_ == levels_.size()) levels_.emplace_back();
        Level& level = levels_[depth_++];
        level.keys.clear();
        level.values.clear();
        struct Close {
            std::size_t& depth;
            ~Close() { --depth; }
        } close{depth_};
        write_members();
        Level& filled = levels_[depth_ - 1];
        return check(object(filled.keys, filled.values));
    }

    // Built while texts and numbers are resolved into shared objects: a member
    // value that is a number of the sorted maps.
    PyObject* entry_value(std::uint64_t v) { return integer(v); }
    PyObject* entry_value(double v) { return number(v); }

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

    // A dict of the members in order (the values stay owned by the caller).
    // (Not made presized: a presized dict gets the general key table, half as
    // large again per entry as the one for text keys that an empty dict grows into.)
    PyObject* object(const std::vector<const char*>& keys, const std::vector<Ref>& values) {
        const Shape* shape = shape_of(keys);
        if (shape == nullptr) {
            if (PyErr_Occurred() != nullptr) return nullptr;
            // Another key list that mixes to the same number is built from scratch.
            Ref out(PyDict_New());
            if (!out) return nullptr;
            for (std::size_t i = 0; i < keys.size(); ++i) {
                PyObject* k = key(keys[i]);
                if (k == nullptr || PyDict_SetItem(out.get(), k, values[i].get()) < 0) return nullptr;
            }
            return out.release();
        }
        // A record with more members than an empty dict holds before its table
        // grows starts as a copy of a dict of its keys (values None) whose table
        // has room for them all, so that filling it replaces values instead of
        // growing the table.
        Ref out(shape->model ? PyDict_Copy(shape->model.get()) : PyDict_New());
        if (!out) return nullptr;
        for (std::size_t i = 0; i < keys.size(); ++i) {
            if (PyDict_SetItem(out.get(), shape->key_objects[i], values[i].get()) < 0) return nullptr;
        }
        return out.release();
    }

    // The shape of a record with these keys in this order, its key objects
    // looked up once; null when another key list took its slot, or with a
    // Python exception set.
    const Shape* shape_of(const std::vector<const char*>& keys) {
        constexpr std::size_t kEmptyDictRoom = 5;
        std::uint64_t mix = keys.size();
        for (const char* k : keys) mix = mix * 0x100000001B3ull ^ reinterpret_cast<std::uintptr_t>(k);
        std::size_t& position = shape_numbers_.slot(mix);  // in shapes_, plus one
        if (position == 0) {
            Shape shape;
            shape.keys = keys;
            for (const char* name : keys) {
                PyObject* k = key(name);
                if (k == nullptr) return nullptr;
                shape.key_objects.push_back(k);
            }
            if (keys.size() > kEmptyDictRoom) {
                Ref model(PyDict_New());
                if (!model) return nullptr;
                for (PyObject* k : shape.key_objects) {
                    if (PyDict_SetItem(model.get(), k, Py_None) < 0) return nullptr;
                }
                shape.model = std::move(model);
            }
            shapes_.push_back(std::move(shape));
            position = shapes_.size();
        }
        const Shape& shape = shapes_[position - 1];
        return shape.keys == keys ? &shape : nullptr;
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
    std::vector<Shape> shapes_;
    WordTable<std::size_t> shape_numbers_;
    std::uint64_t built_ = 0;
    std::vector<Level> levels_;
    std::size_t depth_ = 0;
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
