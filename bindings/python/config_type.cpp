/*
 * Defines the Python type PyAnalysisConfig, which holds one AnalysisConfig inside each Python
 * object. A single table, kFields, gives every parameter its name, Field and docstring in
 * constructor order. Each table entry also serves as the getset closure, so every attribute's
 * getter and setter switch on that entry's Field to reach the matching AnalysisConfig member
 * through the converters below. The constructor matches positional and keyword arguments against
 * the same table. Conversions write into a copy or a fresh config, and the stored config is
 * replaced only after every conversion succeeds. make_config_type fills the getset array and
 * builds the docstring before it creates the type, and config_of lets other code read the wrapped
 * config.
 */
#include "config_type.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "errors.hpp"

namespace vantrell::python {
namespace {

// PyObject_HEAD must come first so the object can be used as a PyObject*. config is constructed in
// place by config_new and destroyed by config_dealloc, because tp_alloc returns raw memory.
struct PyConfigObject {
    PyObject_HEAD
    AnalysisConfig config;
};

// The cast is valid only for objects of this type, which the getset entries and the init and
// dealloc slots are registered on.
AnalysisConfig& settings_of(PyObject* self) { return reinterpret_cast<PyConfigObject*>(self)->config; }

// Replaces a pending TypeError by one that names the parameter; other
// exceptions (overflow included) keep their type and get the name prefixed.
void name_pending_error(const char* name, const char* expected, PyObject* value) {
    // PyErr_GetRaisedException takes the pending exception and clears it. With nothing pending
    // there is nothing to rename.
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) return;
    if (PyErr_GivenExceptionMatches(raised, PyExc_TypeError)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be %s, not %.200s", name, expected, Py_TYPE(value)->tp_name);
        Py_DECREF(raised);
    } else if (PyErr_GivenExceptionMatches(raised, PyExc_OverflowError)) {
        // %S puts the original exception's text after the parameter name, so the message says
        // which argument overflowed.
        PyErr_Format(PyExc_OverflowError, "'%s': %S", name, raised);
        Py_DECREF(raised);
    } else {
        // Any other exception type is put back unchanged.
        PyErr_SetRaisedException(raised);
    }
}

// --- converters: each returns false with a Python exception set ---

bool to_text(PyObject* value, const char* name, std::string& out) {
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be str, not %.200s", name, Py_TYPE(value)->tp_name);
        return false;
    }
    Py_ssize_t size = 0;
    // Returns null with an exception set when the text cannot be encoded, e.g. a string holding a
    // lone surrogate.
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr) return false;
    // The length comes from the call, so embedded NUL characters are kept.
    out.assign(data, static_cast<std::size_t>(size));
    return true;
}

bool to_optional_text(PyObject* value, const char* name, std::optional<std::string>& out) {
    if (value == Py_None) {
        out.reset();
        return true;
    }
    if (!PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be str or None, not %.200s", name, Py_TYPE(value)->tp_name);
        return false;
    }
    std::string text;
    if (!to_text(value, name, text)) return false;
    out = std::move(text);
    return true;
}

bool to_text_list(PyObject* value, const char* name, std::vector<std::string>& out) {
    // A str is itself a sequence of str, so without this check "abc" would become ["a", "b", "c"].
    if (PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError,
                     "'%s': a single string is not accepted where a list of strings is required", name);
        return false;
    }
    if (!PySequence_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of str, not %.200s", name, Py_TYPE(value)->tp_name);
        return false;
    }
    // Yields a list or a tuple as a new reference, which every path below releases.
    PyObject* seq = PySequence_Fast(value, "expected a sequence");
    if (seq == nullptr) {
        name_pending_error(name, "a sequence of str", value);
        return false;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
    // Items are gathered locally, so out is changed only when every item converts.
    std::vector<std::string> items;
    items.reserve(static_cast<std::size_t>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = PySequence_Fast_GET_ITEM(seq, i);
        if (!PyUnicode_Check(item)) {
            PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of str, but item %zd is %.200s", name, i,
                         Py_TYPE(item)->tp_name);
            Py_DECREF(seq);
            return false;
        }
        std::string text;
        if (!to_text(item, name, text)) {
            Py_DECREF(seq);
            return false;
        }
        items.push_back(std::move(text));
    }
    Py_DECREF(seq);
    out = std::move(items);
    return true;
}

bool to_optional_text_list(PyObject* value, const char* name, std::optional<std::vector<std::string>>& out) {
    if (value == Py_None) {
        out.reset();
        return true;
    }
    std::vector<std::string> items;
    if (!to_text_list(value, name, items)) return false;
    out = std::move(items);
    return true;
}

bool to_double(PyObject* value, const char* name, double& out) {
    // PyFloat_AsDouble also accepts ints and objects with __float__ or __index__. Because -1.0 is
    // a valid result, PyErr_Occurred tells an error apart from a real -1.0.
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) {
        name_pending_error(name, "a float", value);
        return false;
    }
    out = d;
    return true;
}

// Community resolution weighs the expected edges: only a finite positive
// number describes a grouping.
bool to_resolution(PyObject* value, const char* name, double& out) {
    double d = 0.0;
    if (!to_double(value, name, d)) return false;
    // NaN, the infinities, zero and negative numbers raise ValueError, e.g. 0.0 or float('inf').
    if (!std::isfinite(d) || d <= 0.0) {
        PyErr_Format(PyExc_ValueError, "'%s' must be a finite number above 0, not %R", name, value);
        return false;
    }
    out = d;
    return true;
}

bool to_u64(PyObject* value, const char* name, std::uint64_t& out) {
    // PyNumber_Index takes ints and objects with __index__ but refuses floats with TypeError, so
    // 3.0 is rejected.
    PyObject* index = PyNumber_Index(value);
    if (index == nullptr) {
        name_pending_error(name, "an int", value);
        return false;
    }
    // Negative values and values above 2**64 - 1 raise OverflowError, which name_pending_error
    // keeps as OverflowError and prefixes with the parameter name.
    const unsigned long long v = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
    // The all-ones result is also the legal value 2**64 - 1, so only PyErr_Occurred marks a
    // failure.
    if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
        name_pending_error(name, "an int", value);
        return false;
    }
    out = static_cast<std::uint64_t>(v);
    return true;
}

// The methods by their names in the API.
constexpr std::pair<const char*, CommunityAlgorithm> kCommunityAlgorithms[] = {
    {"louvain", CommunityAlgorithm::Louvain},
    {"leiden", CommunityAlgorithm::Leiden},
};

// The match is exact and case-sensitive, so 'Louvain' raises ValueError.
bool to_community_algorithm(PyObject* value, const char* name, CommunityAlgorithm& out) {
    std::string text;
    if (!to_text(value, name, text)) return false;
    for (const auto& [known, algorithm] : kCommunityAlgorithms) {
        if (text == known) {
            out = algorithm;
            return true;
        }
    }
    PyErr_Format(PyExc_ValueError, "'%s' must be 'louvain' or 'leiden', not %R", name, value);
    return false;
}

// Reverse lookup in the same table. An enum value not in the table gives RuntimeError.
PyObject* community_algorithm_to_py(CommunityAlgorithm algorithm) {
    for (const auto& [known, a] : kCommunityAlgorithms) {
        if (a == algorithm) return PyUnicode_FromString(known);
    }
    PyErr_SetString(PyExc_RuntimeError, "unknown community algorithm");
    return nullptr;
}

bool to_bool(PyObject* value, const char* name, bool& out) {
    // Only True and False are accepted. 1, 0 and other truthy or falsy objects raise TypeError.
    if (!PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be bool, not %.200s", name, Py_TYPE(value)->tp_name);
        return false;
    }
    out = value == Py_True;
    return true;
}

// --- getters: fresh objects every time ---

PyObject* text_list_to_py(const std::vector<std::string>& items) {
    // The list starts with empty slots. PyList_SET_ITEM takes over the reference to each string,
    // so on failure releasing the list frees the strings already set.
    PyObject* list = PyList_New(static_cast<Py_ssize_t>(items.size()));
    if (list == nullptr) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        PyObject* s = PyUnicode_FromStringAndSize(items[i].data(), static_cast<Py_ssize_t>(items[i].size()));
        if (s == nullptr) {
            Py_DECREF(list);
            return nullptr;
        }
        PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), s);
    }
    return list;
}

PyObject* text_to_py(const std::string& s) {
    return PyUnicode_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// One table drives the attributes, the constructor and its keyword list, in
// the constructor's parameter order.
enum class Field {
    // The values follow the order of kFields, and set_field and get_field switch on them.
    RepoPath, OutputPath, Languages, Resolution, MaxProcesses, MaxDepth, MaxBranching, MinSteps,
    ExcludePatterns, Verbose, Quiet, MaxFileSize, MaxCommunitySize, ExcludeGlobs, CommunityAlgorithm, Precise,
    CacheDir, CacheMaxBytes,
};

struct FieldInfo {
    const char* name;
    Field field;
    const char* doc;  // the attribute's docstring
};

// An entry's position is its positional index in the constructor and its place in the docstring.
// Entries live as long as the program because they are the getset closures.
constexpr FieldInfo kFields[] = {
    {"repo_path", Field::RepoPath,
     "Carried for callers; analyze() ignores it and analyses the path it is given."},
    {"output_path", Field::OutputPath, "Carried for callers (the command line's -o); analyze() ignores it."},
    {"languages", Field::Languages,
     "Display names of the languages to analyse, in any ASCII case (JavaScript selects the TypeScript "
     "support's .js, .jsx, .mjs and .cjs files); None for all, an empty list for none."},
    {"resolution", Field::Resolution, "Community resolution, a finite number above 0; higher gives smaller communities."},
    {"max_processes", Field::MaxProcesses, "Most execution flows kept."},
    {"max_depth", Field::MaxDepth, "Most steps of one execution flow."},
    {"max_branching", Field::MaxBranching, "Callees followed at each step of a flow."},
    {"min_steps", Field::MinSteps, "Fewest steps of a kept execution flow."},
    {"exclude_patterns", Field::ExcludePatterns, "Names of files and folders skipped at any depth, matched exactly."},
    {"verbose", Field::Verbose, "Carried for callers; analyze() ignores it."},
    {"quiet", Field::Quiet, "Carried for callers (the command line's -q); analyze() ignores it."},
    {"max_file_size", Field::MaxFileSize, "Files larger than this many bytes are skipped."},
    {"max_community_size", Field::MaxCommunitySize, "Communities larger than this are split."},
    {"exclude_globs", Field::ExcludeGlobs,
     "Glob patterns (* ? [...]) of files and folders skipped: matched against each name, or, when a pattern "
     "holds a '/', against the path from the root, where ** spans folders ('*_test.go', 'vendor/**')."},
    {"community_algorithm", Field::CommunityAlgorithm,
     "How communities are found: 'louvain', or 'leiden' (every community connected, flows without repeats)."},
    {"precise", Field::Precise,
     "Bind calls as the language does (scopes, imports, receiver types) instead of by name; False gives "
     "the name-matched document."},
    {"cache_dir", Field::CacheDir,
     "Folder of the extraction cache, which keeps each file's extraction between runs (created if missing); "
     "None for no cache. The document is the same either way."},
    {"cache_max_bytes", Field::CacheMaxBytes,
     "Size the extraction cache's entries are held under; the least recently used are dropped."},
};
// Sizes the getset array, the argument array and the positional limit.
constexpr std::size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

// Returns the uint64 member for the seven integer fields and null for every other field. set_field
// and get_field reach their default branch only for those seven, so a new integer field needs a
// case here too.
std::uint64_t* u64_field(AnalysisConfig& c, Field f) {
    switch (f) {
        case Field::MaxProcesses: return &c.max_processes;
        case Field::MaxDepth: return &c.max_depth;
        case Field::MaxBranching: return &c.max_branching;
        case Field::MinSteps: return &c.min_steps;
        case Field::MaxFileSize: return &c.max_file_size;
        case Field::MaxCommunitySize: return &c.max_community_size;
        case Field::CacheMaxBytes: return &c.cache_max_bytes;
        default: return nullptr;
    }
}

// Writes the member in place and returns false with a Python exception set. Callers pass a copy or
// a fresh config, never the stored one.
bool set_field(AnalysisConfig& c, Field f, const char* name, PyObject* value) {
    switch (f) {
        case Field::RepoPath: return to_text(value, name, c.repo_path);
        case Field::OutputPath: return to_optional_text(value, name, c.output_path);
        case Field::Languages: return to_optional_text_list(value, name, c.languages);
        case Field::Resolution: return to_resolution(value, name, c.resolution);
        case Field::ExcludePatterns: return to_text_list(value, name, c.exclude_patterns);
        case Field::ExcludeGlobs: return to_text_list(value, name, c.exclude_globs);
        case Field::Verbose: return to_bool(value, name, c.verbose);
        case Field::Quiet: return to_bool(value, name, c.quiet);
        case Field::Precise: return to_bool(value, name, c.precise);
        case Field::CacheDir: return to_optional_text(value, name, c.cache_dir);
        case Field::CommunityAlgorithm: return to_community_algorithm(value, name, c.community_algorithm);
        default: return to_u64(value, name, *u64_field(c, f));
    }
}

// Returns a new reference, or null with an exception set.
PyObject* get_field(const AnalysisConfig& c, Field f) {
    switch (f) {
        case Field::RepoPath: return text_to_py(c.repo_path);
        case Field::OutputPath:
            if (!c.output_path) Py_RETURN_NONE;
            return text_to_py(*c.output_path);
        case Field::Languages:
            if (!c.languages) Py_RETURN_NONE;
            return text_list_to_py(*c.languages);
        case Field::Resolution: return PyFloat_FromDouble(c.resolution);
        case Field::ExcludePatterns: return text_list_to_py(c.exclude_patterns);
        case Field::ExcludeGlobs: return text_list_to_py(c.exclude_globs);
        case Field::Verbose: return PyBool_FromLong(c.verbose);
        case Field::Quiet: return PyBool_FromLong(c.quiet);
        case Field::Precise: return PyBool_FromLong(c.precise);
        case Field::CacheDir:
            if (!c.cache_dir) Py_RETURN_NONE;
            return text_to_py(*c.cache_dir);
        case Field::CommunityAlgorithm: return community_algorithm_to_py(c.community_algorithm);
        // The const_cast only lets u64_field be reused; the member is only read.
        default: return PyLong_FromUnsignedLongLong(*u64_field(const_cast<AnalysisConfig&>(c), f));
    }
}

// The closure is the kFields entry set by fill_getset. C++ exceptions such as bad_alloc must not
// pass into Python, so they become a Python error.
PyObject* config_getter(PyObject* self, void* closure) {
    try {
        return get_field(settings_of(self), static_cast<const FieldInfo*>(closure)->field);
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

int config_setter(PyObject* self, PyObject* value, void* closure) {
    // A null value means `del obj.attr`, which is refused.
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
        return -1;
    }
    const auto* info = static_cast<const FieldInfo*>(closure);
    try {
        // Convert into a copy so that a failed conversion leaves the record as it was.
        AnalysisConfig updated = settings_of(self);
        if (!set_field(updated, info->field, info->name, value)) return -1;
        settings_of(self) = std::move(updated);
        return 0;
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

// One extra slot holds the all-null entry that ends the array. fill_getset fills the array before
// the type is made.
PyGetSetDef config_getset[kFieldCount + 1] = {};

void fill_getset() {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        // The closure points at the table entry, which the getter and setter read back to find the
        // field and its name.
        config_getset[i] = PyGetSetDef{kFields[i].name, config_getter, config_setter, kFields[i].doc,
                                       const_cast<FieldInfo*>(&kFields[i])};
    }
    config_getset[kFieldCount] = PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr};
}

PyObject* config_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    try {
        // Builds the config in place in the memory tp_alloc returned.
        new (&settings_of(self)) AnalysisConfig();
    } catch (...) {
        // The record was never constructed: release the raw object without the destructor.
        PyTypeObject* tp = Py_TYPE(self);
        // Frees the memory and drops the reference the instance held on its heap type, as
        // config_dealloc does.
        tp->tp_free(self);
        Py_DECREF(tp);
        set_error_from_current_exception();
        return nullptr;
    }
    return self;
}

// Matches the arguments to the fields table by position, then by name, as a
// Python signature with every parameter optional would: the table is the only
// list of parameters, so no format string can fall out of step with it.
bool gather_arguments(PyObject* args, PyObject* kwargs, PyObject* (&values)[kFieldCount]) {
    const Py_ssize_t positional = PyTuple_GET_SIZE(args);
    // For example, 19 positional arguments against 18 fields raise TypeError.
    if (positional > static_cast<Py_ssize_t>(kFieldCount)) {
        PyErr_Format(PyExc_TypeError, "PyAnalysisConfig() takes at most %zu arguments (%zd given)", kFieldCount,
                     positional);
        return false;
    }
    // These are borrowed references, held by args and kwargs for as long as init runs.
    for (Py_ssize_t i = 0; i < positional; ++i) values[i] = PyTuple_GET_ITEM(args, i);
    if (kwargs == nullptr) return true;
    PyObject* name = nullptr;
    PyObject* value = nullptr;
    Py_ssize_t at = 0;
    // Each keyword is looked up by a linear search of the table. A keyword naming a parameter
    // already given by position raises "multiple values", e.g. PyAnalysisConfig("a",
    // repo_path="b").
    while (PyDict_Next(kwargs, &at, &name, &value)) {
        if (!PyUnicode_Check(name)) {
            PyErr_SetString(PyExc_TypeError, "PyAnalysisConfig() keywords must be strings");
            return false;
        }
        std::size_t field = 0;
        while (field < kFieldCount && PyUnicode_CompareWithASCIIString(name, kFields[field].name) != 0) ++field;
        if (field == kFieldCount) {
            PyErr_Format(PyExc_TypeError, "PyAnalysisConfig() got an unexpected keyword argument '%U'", name);
            return false;
        }
        if (values[field] != nullptr) {
            PyErr_Format(PyExc_TypeError, "PyAnalysisConfig() got multiple values for argument '%s'",
                         kFields[field].name);
            return false;
        }
        values[field] = value;
    }
    return true;
}

int config_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    // A null entry means that parameter was not given, so the default stays.
    PyObject* values[kFieldCount] = {};
    if (!gather_arguments(args, kwargs, values)) return -1;
    try {
        // Starts from defaults, not from the current settings, so calling __init__ again resets
        // every field it is not given.
        AnalysisConfig fresh;
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            // Stops at the first failed conversion and leaves the stored config unchanged.
            if (values[i] != nullptr && !set_field(fresh, kFields[i].field, kFields[i].name, values[i])) return -1;
        }
        settings_of(self) = std::move(fresh);
        return 0;
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

void config_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    // Explicit destructor, matching the placement new in config_new.
    settings_of(self).~AnalysisConfig();
    tp->tp_free(self);
    Py_DECREF(tp);
}

// make_config_type copies these slots up to the terminator and adds the docstring slot.
PyType_Slot config_slots[] = {
    {Py_tp_new, reinterpret_cast<void*>(config_new)},
    {Py_tp_init, reinterpret_cast<void*>(config_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(config_dealloc)},
    {Py_tp_getset, config_getset},
    {0, nullptr},
};

// Py_TPFLAGS_IMMUTABLETYPE stops Python code from setting attributes on the type itself. basicsize
// covers the header plus the config.
PyType_Spec config_spec = {
    "_vantrell_native.PyAnalysisConfig",
    static_cast<int>(sizeof(PyConfigObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    config_slots,
};

}  // namespace

namespace {

// The constructor's signature, written from the fields table and the defaults
// of a fresh config, so that it cannot fall out of step with either: a default
// that is a list (or the unused repo path) is shown as "...".
bool make_doc(std::string& doc) {
    // Defaults come from AnalysisConfig's default constructor, the same values config_init starts
    // from.
    const AnalysisConfig defaults;
    doc = "PyAnalysisConfig(";
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        if (i) doc += ", ";
        doc += kFields[i].name;
        doc += '=';
        PyObject* value = get_field(defaults, kFields[i].field);
        if (value == nullptr) return false;
        // Lists and repo_path appear as "...", e.g. "exclude_patterns=...". Other defaults appear
        // by their repr, such as None for an unset optional.
        if (PyList_Check(value) || kFields[i].field == Field::RepoPath) {
            doc += "...";
        } else {
            PyObject* repr = PyObject_Repr(value);
            const char* text = repr == nullptr ? nullptr : PyUnicode_AsUTF8(repr);
            if (text != nullptr) doc += text;
            Py_XDECREF(repr);
            if (text == nullptr) {
                Py_DECREF(value);
                return false;
            }
        }
        Py_DECREF(value);
    }
    // The "\n--\n\n" after the signature line marks it as the text signature that Python's inspect
    // reads for the constructor.
    doc += ")\n--\n\nPython-visible analysis configuration.";
    return true;
}

}  // namespace

PyObject* make_config_type(PyObject* module) {
    fill_getset();
    // The type copies its docstring when it is made.
    static std::string doc;
    // Built only on the first call.
    if (doc.empty() && !make_doc(doc)) return nullptr;
    // Room for every slot of config_slots, its terminator included, plus the docstring slot.
    PyType_Slot slots[std::size(config_slots) + 1];
    std::size_t n = 0;
    for (const PyType_Slot& slot : config_slots) {
        // Copying stops at the terminator, so the docstring slot goes in before a new terminator.
        if (slot.slot == 0) break;
        slots[n++] = slot;
    }
    slots[n++] = PyType_Slot{Py_tp_doc, doc.data()};
    slots[n] = PyType_Slot{0, nullptr};
    // A copy of the spec, so the shared config_spec keeps pointing at config_slots.
    PyType_Spec spec = config_spec;
    spec.slots = slots;
    // Ties the type to the module and returns the new type, or null with an exception set.
    return PyType_FromModuleAndSpec(module, &spec, nullptr);
}

// The argument must be a PyAnalysisConfig instance; its type is not checked here.
const AnalysisConfig& config_of(PyObject* config) { return settings_of(config); }

}  // namespace vantrell::python
