// The thin layer between the CPython C API and the controllers: argument
// binding for METH_FASTCALL | METH_KEYWORDS, argument conversions with their
// exact error texts, raising bus errors, and heap type creation.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bus_error.hpp"
#include "servo/signature.hpp"

namespace kestrix::py {

// Names a method in argument-binding errors as "{cls}.{prefix}{name}()".
struct CallName {
  std::string_view cls;
  std::string_view prefix;
  std::string_view name;
};

// A method's parameters as their signature declares them: names, and the
// defaults of the optional ones.
using Params = std::span<const Param>;

// Matches fastcall arguments to parameters; out[i] are borrowed references.
bool bind(const CallName& fn, Params params, PyObject* const* args, Py_ssize_t nargs,
          PyObject* kwnames, PyObject** out);
// The same for the tuple-and-dict convention of a constructor.
bool bind(const CallName& fn, Params params, PyObject* args, PyObject* kwargs, PyObject** out);

// Conversions. `arg` names the parameter for the "argument '{}': " prefix of a
// TypeError; list elements pass nullptr and get no prefix.
bool to_int(PyObject* o, const char* arg, std::int64_t lo, std::int64_t hi, std::int64_t& out);
inline bool to_u8(PyObject* o, const char* arg, std::uint8_t& out) {
  std::int64_t v;
  if (!to_int(o, arg, 0, 255, v)) return false;
  out = static_cast<std::uint8_t>(v);
  return true;
}
bool to_double(PyObject* o, const char* arg, double& out);
// Strict: a Python bool or a NumPy boolean scalar, never an int.
bool to_bool(PyObject* o, const char* arg, bool& out);
bool to_utf8(PyObject* o, const char* arg, std::string_view& out);
// A list or an instance of a subclass of list.
bool check_list(PyObject* o, const char* arg);
// Raises TypeError "'{}' object is not an instance of '{}'", prefixed with the
// argument's name when `arg` is given.
bool check_instance(PyObject* o, PyTypeObject* type, std::string_view type_name,
                    const char* arg = nullptr);
// One row of a raw sync write: any sequence of integers 0 to 255, except str.
// Appends its bytes to out and returns the row length through `length`.
bool append_byte_row(PyObject* o, std::string& out, std::size_t& length);

// Raises a bus error's text: ValueError for a request that can never be sent,
// RuntimeError otherwise. Always returns nullptr.
PyObject* raise(const BusError& e);
PyObject* raise(PyObject* type, const std::string& text);
// Raises `type` with `text`, the pending exception (if any) as its cause.
PyObject* raise_from_pending(PyObject* type, const std::string& text);

PyObject* new_int(std::int64_t v);
// A new list holding `item` (stolen).
PyObject* list_of_one(PyObject* item);

// The exception of a fatal internal error, created on first use and never
// added to the module. It derives from SystemError, so code that guards
// against the interpreter's internal errors catches it too.
PyObject* panic_exception() noexcept;
// Raises panic_exception() with `message`. Always returns nullptr.
PyObject* raise_panic(const char* message) noexcept;

// Runs a method body, turning any C++ exception into a Python one so that none
// ever reaches the interpreter. Always inlined: it wraps every call's body.
template <typename Body>
[[gnu::always_inline]] inline PyObject* guarded(Body&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    return raise_panic(e.what());
  } catch (...) {
    return raise_panic("unexpected internal error");
  }
}

}  // namespace kestrix::py
