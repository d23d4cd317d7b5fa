// The _vantrell_native extension module: argument conversion around the engine
// and nothing else. No C++ exception may cross into the interpreter, so every
// entry point catches at its boundary.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstddef>
#include <exception>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <thread>
#include <variant>

#include "config.hpp"
#include "document_dict.hpp"
#include "output/document.hpp"
#include "output/json_writer.hpp"
#include "pipeline.hpp"

namespace {

using vantrell::AnalysisConfig;
using vantrell::CommunityAlgorithm;

// More workers than this would only add memory: extraction is bounded by cores.
constexpr unsigned kMaxThreads = 1024;

struct ModuleState {
    PyTypeObject* config_type;
};

ModuleState* state_of(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

struct PyConfigObject {
    PyObject_HEAD
    AnalysisConfig config;
};

AnalysisConfig& config_of(PyObject* self) { return reinterpret_cast<PyConfigObject*>(self)->config; }

// Turns the C++ exception in flight into the matching Python exception.
void set_error_from_current_exception() {
    try {
        throw;
    } catch (const std::bad_alloc&) {
        PyErr_NoMemory();
    } catch (const std::exception& e) {
        PyErr_SetString(PyExc_RuntimeError, e.what());
    } catch (...) {
        PyErr_SetString(PyExc_RuntimeError, "internal error in the analysis engine");
    }
}

// Replaces a pending TypeError by one that names the parameter; other
// exceptions (overflow included) keep their type and get the name prefixed.
void name_pending_error(const char* name, const char* expected, PyObject* value) {
    PyObject* raised = PyErr_GetRaisedException();
    if (raised == nullptr) return;
    if (PyErr_GivenExceptionMatches(raised, PyExc_TypeError)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be %s, not %.200s", name, expected, Py_TYPE(value)->tp_name);
        Py_DECREF(raised);
    } else if (PyErr_GivenExceptionMatches(raised, PyExc_OverflowError)) {
        PyErr_Format(PyExc_OverflowError, "'%s': %S", name, raised);
        Py_DECREF(raised);
    } else {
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
    const char* data = PyUnicode_AsUTF8AndSize(value, &size);
    if (data == nullptr) return false;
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
    if (PyUnicode_Check(value)) {
        PyErr_Format(PyExc_TypeError,
                     "'%s': a single string is not accepted where a list of strings is required", name);
        return false;
    }
    if (!PySequence_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be a sequence of str, not %.200s", name, Py_TYPE(value)->tp_name);
        return false;
    }
    PyObject* seq = PySequence_Fast(value, "expected a sequence");
    if (seq == nullptr) {
        name_pending_error(name, "a sequence of str", value);
        return false;
    }
    const Py_ssize_t n = PySequence_Fast_GET_SIZE(seq);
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
    const double d = PyFloat_AsDouble(value);
    if (d == -1.0 && PyErr_Occurred()) {
        name_pending_error(name, "a float", value);
        return false;
    }
    out = d;
    return true;
}

bool to_u64(PyObject* value, const char* name, std::uint64_t& out) {
    PyObject* index = PyNumber_Index(value);
    if (index == nullptr) {
        name_pending_error(name, "an int", value);
        return false;
    }
    const unsigned long long v = PyLong_AsUnsignedLongLong(index);
    Py_DECREF(index);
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

PyObject* community_algorithm_to_py(CommunityAlgorithm algorithm) {
    for (const auto& [known, a] : kCommunityAlgorithms) {
        if (a == algorithm) return PyUnicode_FromString(known);
    }
    PyErr_SetString(PyExc_RuntimeError, "unknown community algorithm");
    return nullptr;
}

bool to_bool(PyObject* value, const char* name, bool& out) {
    if (!PyBool_Check(value)) {
        PyErr_Format(PyExc_TypeError, "'%s' must be bool, not %.200s", name, Py_TYPE(value)->tp_name);
        return false;
    }
    out = value == Py_True;
    return true;
}

// --- getters: fresh objects every time ---

PyObject* text_list_to_py(const std::vector<std::string>& items) {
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
    RepoPath, OutputPath, Languages, Resolution, MaxProcesses, MaxDepth, MaxBranching, MinSteps,
    ExcludePatterns, Verbose, Quiet, MaxFileSize, MaxCommunitySize, CommunityAlgorithm,
};

struct FieldInfo {
    const char* name;
    Field field;
};

constexpr FieldInfo kFields[] = {
    {"repo_path", Field::RepoPath},
    {"output_path", Field::OutputPath},
    {"languages", Field::Languages},
    {"resolution", Field::Resolution},
    {"max_processes", Field::MaxProcesses},
    {"max_depth", Field::MaxDepth},
    {"max_branching", Field::MaxBranching},
    {"min_steps", Field::MinSteps},
    {"exclude_patterns", Field::ExcludePatterns},
    {"verbose", Field::Verbose},
    {"quiet", Field::Quiet},
    {"max_file_size", Field::MaxFileSize},
    {"max_community_size", Field::MaxCommunitySize},
    {"community_algorithm", Field::CommunityAlgorithm},
};
constexpr std::size_t kFieldCount = sizeof(kFields) / sizeof(kFields[0]);

std::uint64_t* u64_field(AnalysisConfig& c, Field f) {
    switch (f) {
        case Field::MaxProcesses: return &c.max_processes;
        case Field::MaxDepth: return &c.max_depth;
        case Field::MaxBranching: return &c.max_branching;
        case Field::MinSteps: return &c.min_steps;
        case Field::MaxFileSize: return &c.max_file_size;
        case Field::MaxCommunitySize: return &c.max_community_size;
        default: return nullptr;
    }
}

bool set_field(AnalysisConfig& c, Field f, const char* name, PyObject* value) {
    switch (f) {
        case Field::RepoPath: return to_text(value, name, c.repo_path);
        case Field::OutputPath: return to_optional_text(value, name, c.output_path);
        case Field::Languages: return to_optional_text_list(value, name, c.languages);
        case Field::Resolution: return to_double(value, name, c.resolution);
        case Field::ExcludePatterns: return to_text_list(value, name, c.exclude_patterns);
        case Field::Verbose: return to_bool(value, name, c.verbose);
        case Field::Quiet: return to_bool(value, name, c.quiet);
        case Field::CommunityAlgorithm: return to_community_algorithm(value, name, c.community_algorithm);
        default: return to_u64(value, name, *u64_field(c, f));
    }
}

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
        case Field::Verbose: return PyBool_FromLong(c.verbose);
        case Field::Quiet: return PyBool_FromLong(c.quiet);
        case Field::CommunityAlgorithm: return community_algorithm_to_py(c.community_algorithm);
        default: return PyLong_FromUnsignedLongLong(*u64_field(const_cast<AnalysisConfig&>(c), f));
    }
}

PyObject* config_getter(PyObject* self, void* closure) {
    try {
        return get_field(config_of(self), static_cast<const FieldInfo*>(closure)->field);
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

int config_setter(PyObject* self, PyObject* value, void* closure) {
    if (value == nullptr) {
        PyErr_SetString(PyExc_AttributeError, "can't delete attribute");
        return -1;
    }
    const auto* info = static_cast<const FieldInfo*>(closure);
    try {
        // Convert into a copy so that a failed conversion leaves the record as it was.
        AnalysisConfig updated = config_of(self);
        if (!set_field(updated, info->field, info->name, value)) return -1;
        config_of(self) = std::move(updated);
        return 0;
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

PyGetSetDef config_getset[kFieldCount + 1] = {};

void fill_getset() {
    for (std::size_t i = 0; i < kFieldCount; ++i) {
        config_getset[i] = PyGetSetDef{kFields[i].name, config_getter, config_setter, nullptr,
                                       const_cast<FieldInfo*>(&kFields[i])};
    }
    config_getset[kFieldCount] = PyGetSetDef{nullptr, nullptr, nullptr, nullptr, nullptr};
}

PyObject* config_new(PyTypeObject* type, PyObject*, PyObject*) {
    PyObject* self = type->tp_alloc(type, 0);
    if (self == nullptr) return nullptr;
    try {
        new (&config_of(self)) AnalysisConfig();
    } catch (...) {
        // The record was never constructed: release the raw object without the destructor.
        PyTypeObject* tp = Py_TYPE(self);
        tp->tp_free(self);
        Py_DECREF(tp);
        set_error_from_current_exception();
        return nullptr;
    }
    return self;
}

int config_init(PyObject* self, PyObject* args, PyObject* kwargs) {
    static const char* keywords[kFieldCount + 1] = {};
    if (keywords[0] == nullptr) {
        for (std::size_t i = 0; i < kFieldCount; ++i) keywords[i] = kFields[i].name;
    }
    PyObject* values[kFieldCount] = {};
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOOOOOOOOOOOOO:PyAnalysisConfig", const_cast<char**>(keywords),
                                     &values[0], &values[1], &values[2], &values[3], &values[4], &values[5],
                                     &values[6], &values[7], &values[8], &values[9], &values[10], &values[11],
                                     &values[12], &values[13])) {
        return -1;
    }
    try {
        AnalysisConfig fresh;
        for (std::size_t i = 0; i < kFieldCount; ++i) {
            if (values[i] != nullptr && !set_field(fresh, kFields[i].field, kFields[i].name, values[i])) return -1;
        }
        config_of(self) = std::move(fresh);
        return 0;
    } catch (...) {
        set_error_from_current_exception();
        return -1;
    }
}

void config_dealloc(PyObject* self) {
    PyTypeObject* tp = Py_TYPE(self);
    config_of(self).~AnalysisConfig();
    tp->tp_free(self);
    Py_DECREF(tp);
}

PyType_Slot config_slots[] = {
    {Py_tp_doc,
     const_cast<char*>(
         "PyAnalysisConfig(repo_path=..., output_path=None, languages=None, resolution=1.0, max_processes=75, "
         "max_depth=10, max_branching=4, min_steps=2, exclude_patterns=..., verbose=False, quiet=False, "
         "max_file_size=1000000, max_community_size=50, community_algorithm='louvain')\n--\n\n"
         "Python-visible analysis configuration.")},
    {Py_tp_new, reinterpret_cast<void*>(config_new)},
    {Py_tp_init, reinterpret_cast<void*>(config_init)},
    {Py_tp_dealloc, reinterpret_cast<void*>(config_dealloc)},
    {Py_tp_getset, config_getset},
    {0, nullptr},
};

PyType_Spec config_spec = {
    "_vantrell_native.PyAnalysisConfig",
    static_cast<int>(sizeof(PyConfigObject)),
    0,
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE,
    config_slots,
};

// --- analyze ---

// Calls a Python callable; whatever it raises is dropped, since a progress
// display must never be able to stop or break an analysis. A KeyboardInterrupt
// is the exception: it is the user's Ctrl-C landing in the callable, and is
// handed back as the reason to stop.
PyObject* call_and_drop_errors(PyObject* callable, PyObject* const* args, std::size_t count) {
    PyObject* result = PyObject_Vectorcall(callable, args, count, nullptr);
    Py_XDECREF(result);
    PyObject* raised = PyErr_GetRaisedException();
    if (raised != nullptr && PyErr_GivenExceptionMatches(raised, PyExc_KeyboardInterrupt)) return raised;
    Py_XDECREF(raised);
    return nullptr;
}

// The number of extraction threads: VANTRELL_THREADS when set, else the
// processors this process may run on. False with ValueError set for a bad value.
bool thread_count(unsigned& out) {
    const char* env = std::getenv("VANTRELL_THREADS");
    if (env == nullptr || *env == '\0') {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int available = ::sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
        out = available > 0 ? static_cast<unsigned>(available) : std::max(1u, std::thread::hardware_concurrency());
        return true;
    }
    const std::string_view text(env);
    unsigned value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > kMaxThreads) {
        PyErr_Format(PyExc_ValueError, "VANTRELL_THREADS must be a whole number from 1 to %u, not '%s'", kMaxThreads,
                     env);
        return false;
    }
    out = value;
    return true;
}

// Runs one analysis with the interpreter released. The progress calls, the
// stop test (Ctrl-C) and the file progress take it back on this thread, briefly.
class ReleasedRun {
public:
    ReleasedRun(PyObject* progress, PyObject* file_progress) : progress_(progress), file_progress_(file_progress) {}
    ~ReleasedRun() {
        if (saved_ != nullptr) PyEval_RestoreThread(saved_);
        Py_XDECREF(interrupt_);
    }

    // The document, or null with a Python exception set (the interpreter is held
    // again either way).
    std::optional<vantrell::ResultDocument> run(const AnalysisConfig& config, unsigned threads) {
        vantrell::ProgressCallback progress;
        if (progress_ != Py_None) {
            progress = [this](std::string_view key, std::string_view message) { call_progress(key, message); };
        }
        vantrell::RunOptions options;
        options.threads = threads;
        options.should_stop = [this] { return should_stop(); };
        if (file_progress_ != nullptr && file_progress_ != Py_None) {
            options.file_progress = [this](const vantrell::FileProgress& p) { call_file_progress(p); };
        }
        std::variant<vantrell::ResultDocument, vantrell::PipelineError> outcome;
        saved_ = PyEval_SaveThread();
        try {
            outcome = vantrell::Pipeline::run(config, progress, std::move(options));
        } catch (const vantrell::AnalysisStopped&) {
            hold();
            if (interrupt_ == nullptr) {
                PyErr_SetNone(PyExc_KeyboardInterrupt);
            } else {
                PyErr_SetRaisedException(std::exchange(interrupt_, nullptr));
            }
            return std::nullopt;
        } catch (...) {
            hold();
            set_error_from_current_exception();
            return std::nullopt;
        }
        hold();
        if (auto* error = std::get_if<vantrell::PipelineError>(&outcome)) {
            PyErr_SetString(PyExc_RuntimeError, error->message.c_str());
            return std::nullopt;
        }
        return std::move(std::get<vantrell::ResultDocument>(outcome));
    }

private:
    void hold() {
        if (saved_ != nullptr) PyEval_RestoreThread(std::exchange(saved_, nullptr));
    }
    void release() { saved_ = PyEval_SaveThread(); }

    void remember_interrupt(PyObject* raised) {
        if (raised == nullptr) return;
        if (interrupt_ == nullptr) {
            interrupt_ = raised;
        } else {
            Py_DECREF(raised);
        }
    }

    void call_progress(std::string_view key, std::string_view message) {
        hold();
        PyObject* k = PyUnicode_FromStringAndSize(key.data(), static_cast<Py_ssize_t>(key.size()));
        PyObject* m = k ? PyUnicode_FromStringAndSize(message.data(), static_cast<Py_ssize_t>(message.size())) : nullptr;
        if (k != nullptr && m != nullptr) {
            PyObject* args[] = {k, m};
            remember_interrupt(call_and_drop_errors(progress_, args, 2));
        } else {
            Py_XDECREF(PyErr_GetRaisedException());
        }
        Py_XDECREF(m);
        Py_XDECREF(k);
        release();
    }

    void call_file_progress(const vantrell::FileProgress& p) {
        hold();
        PyObject* done = PyLong_FromUnsignedLongLong(p.files_done);
        PyObject* total = PyLong_FromUnsignedLongLong(p.files_total);
        PyObject* bytes = PyLong_FromUnsignedLongLong(p.bytes_done);
        if (done != nullptr && total != nullptr && bytes != nullptr) {
            PyObject* args[] = {done, total, bytes};
            remember_interrupt(call_and_drop_errors(file_progress_, args, 3));
        } else {
            Py_XDECREF(PyErr_GetRaisedException());
        }
        Py_XDECREF(bytes);
        Py_XDECREF(total);
        Py_XDECREF(done);
        release();
    }

    // Signal handlers run only here, on the thread that holds the interpreter:
    // a KeyboardInterrupt (or whatever a handler raises) ends the run.
    bool should_stop() {
        if (interrupt_ != nullptr) return true;
        hold();
        if (PyErr_CheckSignals() < 0) remember_interrupt(PyErr_GetRaisedException());
        release();
        return interrupt_ != nullptr;
    }

    PyObject* progress_;
    PyObject* file_progress_;
    PyThreadState* saved_ = nullptr;
    PyObject* interrupt_ = nullptr;
};

enum class ResultForm { Dict, CompactJson };

PyObject* run_analyze(PyObject* module, PyObject* args, PyObject* kwargs, ResultForm form) {
    static const char* keywords[] = {"path", "config", "progress", "file_progress", nullptr};
    PyObject* path_obj = nullptr;
    PyObject* config_obj = Py_None;
    PyObject* progress_obj = Py_None;
    PyObject* file_progress_obj = Py_None;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO$O:analyze", const_cast<char**>(keywords), &path_obj,
                                     &config_obj, &progress_obj, &file_progress_obj)) {
        return nullptr;
    }
    if (!PyUnicode_Check(path_obj)) {
        PyErr_Format(PyExc_TypeError, "analyze() argument 'path' must be str, not %.200s",
                     Py_TYPE(path_obj)->tp_name);
        return nullptr;
    }
    PyTypeObject* config_type = state_of(module)->config_type;
    if (config_obj != Py_None && !PyObject_TypeCheck(config_obj, config_type)) {
        PyErr_Format(PyExc_TypeError, "analyze() argument 'config' must be PyAnalysisConfig or None, not %.200s",
                     Py_TYPE(config_obj)->tp_name);
        return nullptr;
    }
    unsigned threads = 1;
    if (!thread_count(threads)) return nullptr;

    try {
        AnalysisConfig config = config_obj == Py_None ? AnalysisConfig{} : config_of(config_obj);
        if (!to_text(path_obj, "path", config.repo_path)) return nullptr;
        // As Python's own file functions do: the system would read a shorter path.
        if (config.repo_path.find('\0') != std::string::npos) {
            PyErr_SetString(PyExc_ValueError, "analyze() argument 'path': embedded null character");
            return nullptr;
        }
        // The callables are borrowed from the argument tuple, which outlives the run.
        std::optional<vantrell::ResultDocument> document = ReleasedRun(progress_obj, file_progress_obj).run(config, threads);
        if (!document) return nullptr;
        if (form == ResultForm::Dict) return vantrell::python::document_to_dict(*document);
        const std::string json = vantrell::write_json(*document);
        document.reset();
        return PyUnicode_DecodeUTF8(json.data(), static_cast<Py_ssize_t>(json.size()), "strict");
    } catch (...) {
        set_error_from_current_exception();
        return nullptr;
    }
}

PyObject* analyze(PyObject* module, PyObject* args, PyObject* kwargs) {
    return run_analyze(module, args, kwargs, ResultForm::Dict);
}

PyObject* analyze_json(PyObject* module, PyObject* args, PyObject* kwargs) {
    return run_analyze(module, args, kwargs, ResultForm::CompactJson);
}

PyObject* version(PyObject*, PyObject*) { return PyUnicode_FromString(vantrell::kEngineVersion); }

PyMethodDef module_methods[] = {
    {"analyze", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(analyze)), METH_VARARGS | METH_KEYWORDS,
     "analyze(path, config=None, progress=None, *, file_progress=None)\n--\n\nAnalyse a source code repository and "
     "return the result as a "
     "Python dict."},
    {"version", version, METH_NOARGS, "version()\n--\n\nReturn the Vantrell engine version."},
    {"_analyze_json", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(analyze_json)),
     METH_VARARGS | METH_KEYWORDS,
     "_analyze_json(path, config=None, progress=None, *, file_progress=None)\n--\n\nThe same analysis as analyze(), "
     "returned as the document's compact JSON text."},
    {nullptr, nullptr, 0, nullptr},
};

int module_exec(PyObject* module) {
    // The slot below refuses only sub-interpreters that check their extensions;
    // one of the legacy kind must be refused here.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, "_vantrell_native can only be imported in the main interpreter");
        return -1;
    }
    fill_getset();
    PyObject* type = PyType_FromModuleAndSpec(module, &config_spec, nullptr);
    if (type == nullptr) return -1;
    state_of(module)->config_type = reinterpret_cast<PyTypeObject*>(Py_NewRef(type));
    if (PyModule_AddObjectRef(module, "PyAnalysisConfig", type) < 0) {
        Py_DECREF(type);
        return -1;
    }
    Py_DECREF(type);
    return 0;
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
    ModuleState* st = state_of(module);
    if (st != nullptr) Py_VISIT(st->config_type);
    return 0;
}

int module_clear(PyObject* module) {
    ModuleState* st = state_of(module);
    if (st != nullptr) Py_CLEAR(st->config_type);
    return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_USED},
#endif
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT,
    "_vantrell_native",
    "Vantrell static analysis engine.",
    static_cast<Py_ssize_t>(sizeof(ModuleState)),
    module_methods,
    module_slots,
    module_traverse,
    module_clear,
    module_free,
};

}  // namespace

PyMODINIT_FUNC PyInit__vantrell_native(void) { return PyModuleDef_Init(&module_def); }
