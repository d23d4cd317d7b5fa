#include "run_bridge.hpp"

#include <cstddef>
#include <string_view>
#include <utility>

#include "errors.hpp"
#include "pipeline.hpp"

namespace vantrell::python {
namespace {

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
    std::optional<ResultDocument> run(const AnalysisConfig& config, unsigned threads) {
        ProgressCallback progress;
        if (progress_ != Py_None) {
            progress = [this](std::string_view key, std::string_view message) { call_progress(key, message); };
        }
        RunOptions options;
        options.threads = threads;
        options.should_stop = [this] { return should_stop(); };
        if (file_progress_ != nullptr && file_progress_ != Py_None) {
            options.file_progress = [this](const FileProgress& p) { call_file_progress(p); };
        }
        std::optional<ResultDocument> outcome;
        saved_ = PyEval_SaveThread();
        try {
            outcome = Pipeline::run(config, progress, std::move(options));
        } catch (const AnalysisStopped&) {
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
        return outcome;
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

    // Once an interrupt is pending the run is ending: no callable is called again.
    void call_progress(std::string_view key, std::string_view message) {
        if (interrupt_ != nullptr) return;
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

    void call_file_progress(const FileProgress& p) {
        if (interrupt_ != nullptr) return;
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

}  // namespace

std::optional<ResultDocument> run_released(const AnalysisConfig& config, unsigned threads, PyObject* progress,
                                           PyObject* file_progress) {
    return ReleasedRun(progress, file_progress).run(config, threads);
}

}  // namespace vantrell::python
