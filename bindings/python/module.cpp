// The _vantrell_native extension module: argument conversion around the engine
// and nothing else. No C++ exception may cross into the interpreter, so every
// entry point catches at its boundary.
//
// bindings/python/ reads Python arguments and the environment (the thread
// count), runs the pipeline with the interpreter released (run_bridge), and
// writes the document as a dict (document_dict) or JSON text; it includes the
// engine's headers and nothing includes it.

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <optional>
#include <string>
#include <utility>

#include "config_type.hpp"
#include "document_dict.hpp"
#include "environment.hpp"
#include "errors.hpp"
#include "output/json_writer.hpp"
#include "run_bridge.hpp"

namespace {

using vantrell::AnalysisConfig;
using vantrell::python::set_error_from_current_exception;

struct ModuleState {
    PyTypeObject* config_type;
};

ModuleState* state_of(PyObject* module) { return static_cast<ModuleState*>(PyModule_GetState(module)); }

// The path to analyse as the system names it: a str (whose undecodable bytes
// Python keeps as surrogates), bytes or an os.PathLike, taken as os.open takes
// them, so that a directory whose name is not UTF-8 can be analysed.
bool path_argument(PyObject* value, std::string& out) {
    PyObject* encoded = nullptr;
    // Raises TypeError for other types and ValueError for a NUL, which the
    // system would read as the end of a shorter path.
    if (!PyUnicode_FSConverter(value, &encoded)) {
        PyObject* raised = PyErr_GetRaisedException();
        PyErr_Format(PyErr_GivenExceptionMatches(raised, PyExc_TypeError) ? PyExc_TypeError : PyExc_ValueError,
                     "analyze() argument 'path': %S", raised);
        Py_DECREF(raised);
        return false;
    }
    out.assign(PyBytes_AS_STRING(encoded), static_cast<std::size_t>(PyBytes_GET_SIZE(encoded)));
    Py_DECREF(encoded);
    return true;
}

enum class ResultForm { Dict, CompactJson, DictWithNotes };

// The run's notes as a dict: {"unmatched_exclusions": [pattern, ...], "cache_problems": [line, ...],
// "cache_hits": files taken from the extraction cache, "cache_unread": those of them not read}.
PyObject* notes_to_dict(const vantrell::RunNotes& notes) {
    PyObject* unmatched = PyList_New(static_cast<Py_ssize_t>(notes.unmatched_exclusions.size()));
    if (unmatched == nullptr) return nullptr;
    for (std::size_t i = 0; i < notes.unmatched_exclusions.size(); ++i) {
        const std::string& pattern = notes.unmatched_exclusions[i];
        // Patterns came from str settings, so they decode; "replace" keeps that true for any byte.
        PyObject* text = PyUnicode_DecodeUTF8(pattern.data(), static_cast<Py_ssize_t>(pattern.size()), "replace");
        if (text == nullptr) {
            Py_DECREF(unmatched);
            return nullptr;
        }
        PyList_SET_ITEM(unmatched, static_cast<Py_ssize_t>(i), text);
    }
    PyObject* problems = PyList_New(static_cast<Py_ssize_t>(notes.cache_problems.size()));
    if (problems == nullptr) {
        Py_DECREF(unmatched);
        return nullptr;
    }
    for (std::size_t i = 0; i < notes.cache_problems.size(); ++i) {
        const std::string& line = notes.cache_problems[i];
        // Lines name files, whose paths may be any bytes.
        PyObject* text = PyUnicode_DecodeUTF8(line.data(), static_cast<Py_ssize_t>(line.size()), "replace");
        if (text == nullptr) {
            Py_DECREF(unmatched);
            Py_DECREF(problems);
            return nullptr;
        }
        PyList_SET_ITEM(problems, static_cast<Py_ssize_t>(i), text);
    }
    PyObject* out = Py_BuildValue("{sNsNsKsK}", "unmatched_exclusions", unmatched, "cache_problems", problems,
                                  "cache_hits", static_cast<unsigned long long>(notes.cache_hits), "cache_unread",
                                  static_cast<unsigned long long>(notes.cache_unread));
    return out;
}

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
    // A callable that is not one would only fail on every call, and those
    // failures are dropped: say so at the call instead.
    for (const auto& [callable, name] : {std::pair{progress_obj, "progress"}, std::pair{file_progress_obj, "file_progress"}}) {
        if (callable != Py_None && !PyCallable_Check(callable)) {
            PyErr_Format(PyExc_TypeError, "analyze() argument '%s' must be callable or None, not %.200s", name,
                         Py_TYPE(callable)->tp_name);
            return nullptr;
        }
    }
    PyTypeObject* config_type = state_of(module)->config_type;
    if (config_obj != Py_None && !PyObject_TypeCheck(config_obj, config_type)) {
        PyErr_Format(PyExc_TypeError, "analyze() argument 'config' must be PyAnalysisConfig or None, not %.200s",
                     Py_TYPE(config_obj)->tp_name);
        return nullptr;
    }
    unsigned threads = 1;
    if (!vantrell::python::thread_count(threads)) return nullptr;

    try {
        AnalysisConfig config = config_obj == Py_None ? AnalysisConfig{} : vantrell::python::config_of(config_obj);
        if (!path_argument(path_obj, config.repo_path)) return nullptr;
        // The callables are borrowed from the argument tuple, which outlives the run.
        std::optional<vantrell::ResultDocument> document =
            vantrell::python::run_released(config, threads, progress_obj, file_progress_obj);
        if (!document) return nullptr;
        if (form == ResultForm::Dict) return vantrell::python::document_to_dict(*document);
        if (form == ResultForm::DictWithNotes) {
            PyObject* notes = notes_to_dict(document->notes);
            if (notes == nullptr) return nullptr;
            PyObject* dict = vantrell::python::document_to_dict(*document);
            if (dict == nullptr) {
                Py_DECREF(notes);
                return nullptr;
            }
            return Py_BuildValue("(NN)", dict, notes);
        }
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

PyObject* analyze_with_notes(PyObject* module, PyObject* args, PyObject* kwargs) {
    return run_analyze(module, args, kwargs, ResultForm::DictWithNotes);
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
    {"_analyze_with_notes", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(analyze_with_notes)),
     METH_VARARGS | METH_KEYWORDS,
     "_analyze_with_notes(path, config=None, progress=None, *, file_progress=None)\n--\n\nThe same analysis as "
     "analyze(), returned as (document, notes): notes is a dict of what the run tells beside the document, "
     "{'unmatched_exclusions': [the exclude patterns that matched nothing], 'cache_problems': [what went wrong "
     "with the extraction cache], 'cache_hits': files whose records came from it, 'cache_unread': those of them "
     "not even read}."},
    {nullptr, nullptr, 0, nullptr},
};

int module_exec(PyObject* module) {
    // The slot below refuses only sub-interpreters that check their extensions;
    // one of the legacy kind must be refused here.
    if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
        PyErr_SetString(PyExc_ImportError, "_vantrell_native can only be imported in the main interpreter");
        return -1;
    }
    PyObject* type = vantrell::python::make_config_type(module);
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
