/*
 * Binds arguments to a declared parameter list, in both the vectorcall convention and the
 * tuple-and-dict convention, with TypeError messages in CPython's wording. Converts Python objects
 * to integers, doubles, bools, UTF-8 views and byte rows, and raises Python exceptions from text
 * or a BusError. The binders and converters return false on failure with a Python exception set,
 * so callers only pass the failure on. bind fills out with borrowed references, one per parameter:
 * positional arguments first, then keywords, then the check for missing arguments and the
 * defaults. Exception chaining goes through take_pending and restore_pending, which use the
 * single-object API from 3.12 and the type/value/traceback triple before it.
 */
#include "python/binding.hpp"

#include <cstring>

namespace kestrix::py {

namespace {

// For cls "A", prefix "b_" and name "c" this gives "A.b_c()"; the reserve covers the dot and the
// two parentheses.
std::string function_name(const CallName& fn) {
  std::string s;
  s.reserve(fn.cls.size() + fn.prefix.size() + fn.name.size() + 3);
  s.append(fn.cls).append(".").append(fn.prefix).append(fn.name).append("()");
  return s;
}

PyObject* type_error(const std::string& text) { return raise(PyExc_TypeError, text); }

// Only the leading required parameters are checked, and at most eight are collected, so the count
// in the message also stops at eight. One name reads 'a', two read 'a' and 'b', three read 'a',
// 'b', and 'c'. Returns true when none is missing.
bool missing_arguments(const CallName& fn, Params params, PyObject** out) {
  const char* missing[8];
  std::size_t n = 0;
  for (std::size_t i = 0; i < required_count(params); ++i)
    if (!out[i] && n < 8) missing[n++] = params[i].name;
  if (n == 0) return true;
  std::string text = function_name(fn) + " missing " + std::to_string(n) + " required positional " +
                     (n == 1 ? "argument: " : "arguments: ");
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0) text += n == 2 ? " and " : (i + 1 == n ? ", and " : ", ");
    text.append("'").append(missing[i]).append("'");
  }
  type_error(text);
  return false;
}

// Always returns false, so bind can return it directly. With 2 required out of 3 parameters and 4
// given, the message is "takes from 2 to 3 positional arguments but 4 were given".
bool too_many_positional(const CallName& fn, Params params, Py_ssize_t nargs) {
  std::string text = function_name(fn) + " takes ";
  if (required_count(params) < params.size())
    text += "from " + std::to_string(required_count(params)) + " to ";
  text += std::to_string(params.size()) + " positional arguments but " + std::to_string(nargs) +
          (nargs == 1 ? " was given" : " were given");
  type_error(text);
  return false;
}

// Places a keyword argument; false with TypeError set on an unknown or
// duplicate name.
bool place_keyword(const CallName& fn, Params params, PyObject* key, PyObject* value,
                   PyObject** out) {
  // Names are compared as ASCII with the declared names in declaration order. A slot already
  // filled by position or by an earlier keyword counts as a duplicate.
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (PyUnicode_CompareWithASCIIString(key, params[i].name) == 0) {
      if (out[i]) {
        type_error(function_name(fn) + " got multiple values for argument '" + params[i].name +
                   "'");
        return false;
      }
      out[i] = value;
      return true;
    }
  }
  // Formatted from the str itself: a name without a UTF-8 form (a lone
  // surrogate) is still reported as the unexpected keyword it is.
  PyErr_Format(PyExc_TypeError, "%s got an unexpected keyword argument '%U'",
               function_name(fn).c_str(), key);
  return false;
}

// The object of a declared default; the declarations allow no other literal.
PyObject* default_object(std::string_view text) {
  // Returned without a new reference, like the borrowed arguments that sit beside them in out.
  if (text == "True") return Py_True;
  if (text == "False") return Py_False;
  return Py_None;
}

// Defaults are filled only after the missing check, so a required slot is never defaulted; the
// parameters from required_count on are the optional ones.
bool finish(const CallName& fn, Params params, PyObject** out) {
  if (!missing_arguments(fn, params, out)) return false;
  for (std::size_t i = required_count(params); i < params.size(); ++i)
    if (!out[i]) out[i] = default_object(params[i].default_text);
  return true;
}

// Returns a new reference, or null with an exception set.
PyObject* qualified_name(PyObject* o) { return PyType_GetQualName(Py_TYPE(o)); }

// "'{}' object is not an instance of '{}'", or "'None' is not ..." for None.
void raise_not_instance(PyObject* o, const char* arg, std::string_view expected) {
  std::string prefix = arg ? std::string("argument '") + arg + "': " : std::string();
  std::string exp(expected);
  if (o == Py_None) {
    type_error(prefix + "'None' is not an instance of '" + exp + "'");
    return;
  }
  PyObject* name = qualified_name(o);
  // If the name lookup fails, its exception stays pending in place of the TypeError.
  if (!name) return;
  PyErr_Format(PyExc_TypeError, "%s'%U' object is not an instance of '%s'", prefix.c_str(), name,
               exp.c_str());
  Py_DECREF(name);
}

// The pending exception, normalised, as a new reference (nullptr if none).
PyObject* take_pending() {
#if PY_VERSION_HEX >= 0x030C0000
  // Before 3.12 the triple is fetched, normalised and the traceback attached to the value, so one
  // object carries everything and restore_pending can rebuild the triple from it.
  return PyErr_GetRaisedException();
#else
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  if (!type) return nullptr;
  PyErr_NormalizeException(&type, &value, &tb);
  if (tb && value) PyException_SetTraceback(value, tb);
  Py_XDECREF(type);
  Py_XDECREF(tb);
  return value;
#endif
}

void restore_pending(PyObject* exc) {
#if PY_VERSION_HEX >= 0x030C0000
  PyErr_SetRaisedException(exc);
#else
  // PyErr_Restore takes all three references: the type gets a new one, the value is handed over,
  // and the traceback comes back from the exception as a new reference.
  PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(exc))), exc,
                PyException_GetTraceback(exc));
#endif
}

// Makes `cause` (stolen) the __cause__ of the pending exception.
void set_cause_of_pending(PyObject* cause) {
  PyObject* now = take_pending();
  // With nothing pending, the stolen cause is released so that it does not leak.
  if (!now) {
    Py_DECREF(cause);
    return;
  }
  PyException_SetCause(now, cause);
  restore_pending(now);
}

}  // namespace

// Only an exact TypeError is rewritten, as "argument 'x': " plus its old message; subclasses and
// other exceptions are put back untouched. The new exception keeps the old __cause__ but not the
// old traceback. If str() of the old exception fails, that failure is left pending instead.
void prefix_type_error(const char* arg) {
  if (!arg || !PyErr_Occurred()) return;
  PyObject* exc = take_pending();
  if (Py_TYPE(exc) != reinterpret_cast<PyTypeObject*>(PyExc_TypeError)) {
    restore_pending(exc);
    return;
  }
  PyObject* text = PyObject_Str(exc);
  PyObject* cause = PyException_GetCause(exc);
  Py_DECREF(exc);
  if (!text) {
    Py_XDECREF(cause);
    return;
  }
  PyErr_Format(PyExc_TypeError, "argument '%s': %U", arg, text);
  Py_DECREF(text);
  if (cause) set_cause_of_pending(cause);
}

bool bind(const CallName& fn, Params params, PyObject* const* args, Py_ssize_t nargs,
          PyObject* kwnames, PyObject** out) {
  const auto count = static_cast<Py_ssize_t>(params.size());
  // A call with all parameters passed by position and no keywords needs no checks and takes the
  // fast path.
  if (!kwnames && nargs == count) {
    for (Py_ssize_t i = 0; i < nargs; ++i) out[i] = args[i];
    return true;
  }
  if (nargs > count) return too_many_positional(fn, params, nargs);
  for (Py_ssize_t i = 0; i < count; ++i) out[i] = i < nargs ? args[i] : nullptr;
  if (kwnames) {
    const Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    // In vectorcall, keyword values follow the positional ones in args, in the same order as
    // kwnames.
    for (Py_ssize_t k = 0; k < nkw; ++k)
      if (!place_keyword(fn, params, PyTuple_GET_ITEM(kwnames, k), args[nargs + k], out))
        return false;
  }
  return finish(fn, params, out);
}

// Keywords are placed in dict order, so when two names are bad, the first one in that order is
// reported.
bool bind(const CallName& fn, Params params, PyObject* args, PyObject* kwargs, PyObject** out) {
  const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  const auto count = static_cast<Py_ssize_t>(params.size());
  if (nargs > count) return too_many_positional(fn, params, nargs);
  for (Py_ssize_t i = 0; i < count; ++i) out[i] = i < nargs ? PyTuple_GET_ITEM(args, i) : nullptr;
  if (kwargs) {
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(kwargs, &pos, &key, &value))
      if (!place_keyword(fn, params, key, value, out)) return false;
  }
  return finish(fn, params, out);
}

bool to_int(PyObject* o, const char* arg, std::int64_t lo, std::int64_t hi, std::int64_t& out) {
  const long v = PyLong_AsLong(o);
  // A return of -1 is only an error when an exception is pending. Overflow of a C long raises
  // OverflowError, which prefix_type_error leaves unprefixed. With lo 0 and hi 255, the value 300
  // passes the conversion and fails the range check with OverflowError, also unprefixed.
  if (v == -1 && PyErr_Occurred()) {
    prefix_type_error(arg);
    return false;
  }
  if (v < lo || v > hi) {
    PyErr_SetString(PyExc_OverflowError, "out of range integral type conversion attempted");
    return false;
  }
  out = v;
  return true;
}

bool to_double(PyObject* o, const char* arg, double& out) {
  // An exact float is read directly. Subclasses and other numbers go through PyFloat_AsDouble,
  // where -1.0 is only an error when an exception is pending.
  if (PyFloat_CheckExact(o)) {
    out = PyFloat_AS_DOUBLE(o);
    return true;
  }
  const double v = PyFloat_AsDouble(o);
  if (v == -1.0 && PyErr_Occurred()) {
    prefix_type_error(arg);
    return false;
  }
  out = v;
  return true;
}

bool to_bool(PyObject* o, const char* arg, bool& out) {
  // Only True, False and the NumPy bool types, recognised by type name, are accepted; an int such
  // as 1 is refused.
  if (o == Py_True || o == Py_False) {
    out = o == Py_True;
    return true;
  }
  // A NumPy boolean scalar counts by its truth value; NumPy itself is not
  // needed to recognise one.
  const char* tp = Py_TYPE(o)->tp_name;
  if (std::strcmp(tp, "numpy.bool_") == 0 || std::strcmp(tp, "numpy.bool") == 0) {
    const int t = PyObject_IsTrue(o);
    if (t < 0) return false;
    out = t != 0;
    return true;
  }
  raise_not_instance(o, arg, "bool");
  return false;
}

// The view points into the UTF-8 buffer that the str caches, so it is valid only while the str
// lives. A str holding a lone surrogate fails with an encoding error.
bool to_utf8(PyObject* o, const char* arg, std::string_view& out) {
  if (!PyUnicode_Check(o)) {
    raise_not_instance(o, arg, "str");
    return false;
  }
  Py_ssize_t size = 0;
  const char* s = PyUnicode_AsUTF8AndSize(o, &size);
  if (!s) return false;
  out = std::string_view(s, static_cast<std::size_t>(size));
  return true;
}

bool check_list(PyObject* o, const char* arg) {
  if (PyList_Check(o)) return true;
  raise_not_instance(o, arg, "list");
  return false;
}

bool check_instance(PyObject* o, PyTypeObject* type, std::string_view type_name, const char* arg) {
  if (PyObject_TypeCheck(o, type)) return true;
  raise_not_instance(o, arg, type_name);
  return false;
}

// Appends one row's bytes to out and sets length to the number appended; on a failure in the
// element loop, the bytes already appended stay in out. A str is refused first because it would
// otherwise pass as a sequence, and bytes and bytearray are copied whole.
bool append_byte_row(PyObject* o, std::string& out, std::size_t& length) {
  if (PyUnicode_Check(o)) {
    type_error("'str' object cannot be converted to a list of bytes");
    return false;
  }
  if (PyBytes_Check(o)) {
    length = static_cast<std::size_t>(PyBytes_GET_SIZE(o));
    out.append(PyBytes_AS_STRING(o), length);
    return true;
  }
  if (PyByteArray_Check(o)) {
    length = static_cast<std::size_t>(PyByteArray_GET_SIZE(o));
    out.append(PyByteArray_AS_STRING(o), length);
    return true;
  }
  // A list is read by its current size: an element's __index__ may shrink it
  // under the loop. Each item is held while it is converted.
  const bool is_list = PyList_Check(o);
  if (!is_list && !PySequence_Check(o)) {
    raise_not_instance(o, nullptr, "Sequence");
    return false;
  }
  // n is used only for non-lists. For a list the bound is read again on every iteration.
  const Py_ssize_t n = is_list ? 0 : PySequence_Size(o);
  if (n < 0) return false;
  const std::size_t start = out.size();
  for (Py_ssize_t i = 0; i < (is_list ? PyList_GET_SIZE(o) : n); ++i) {
    PyObject* item = is_list ? Py_NewRef(PyList_GET_ITEM(o, i)) : PySequence_GetItem(o, i);
    if (!item) return false;
    std::int64_t v;
    // Each element must be an integer from 0 to 255; anything outside that range raises
    // OverflowError.
    const bool ok = to_int(item, nullptr, 0, 255, v);
    Py_DECREF(item);
    if (!ok) return false;
    out.push_back(static_cast<char>(v));
  }
  length = out.size() - start;
  return true;
}

PyObject* panic_exception() noexcept {
  // Process-wide like the controller classes; created under the interpreter
  // lock, so the first caller builds it and every later one reuses it.
  static PyObject* type = nullptr;
  // If creation fails, type stays null and the next call tries again; raise_panic then falls back
  // to SystemError, and its SetString replaces the pending creation error.
  if (!type) {
    type = PyErr_NewExceptionWithDoc(
        "kestrix.PanicException", "An internal error of kestrix that no caller could have caused.",
        PyExc_SystemError, nullptr);
  }
  return type;
}

PyObject* raise_panic(const char* message) noexcept {
  PyObject* type = panic_exception();
  // Without its own class the error still surfaces, as the SystemError it is.
  PyErr_SetString(type ? type : PyExc_SystemError, message);
  return nullptr;
}

// Always returns nullptr so callers can return it. The text is decoded as UTF-8; if the message
// object cannot be built, that failure's exception is left pending instead.
PyObject* raise(PyObject* type, const std::string& text) {
  PyObject* msg = PyUnicode_FromStringAndSize(text.data(), static_cast<Py_ssize_t>(text.size()));
  if (msg) {
    PyErr_SetObject(type, msg);
    Py_DECREF(msg);
  }
  return nullptr;
}

// The exception pending before the call becomes the __cause__ of the new one; with nothing pending
// this is a plain raise.
PyObject* raise_from_pending(PyObject* type, const std::string& text) {
  PyObject* cause = take_pending();
  raise(type, text);
  if (cause) set_cause_of_pending(cause);
  return nullptr;
}

PyObject* raise(const BusError& e) {
  // Invalid requests surface as ValueError and every other bus error as RuntimeError, both with
  // the error's text.
  return raise(e.is_invalid_request() ? PyExc_ValueError : PyExc_RuntimeError, e.text());
}

PyObject* new_int(std::int64_t v) { return PyLong_FromLongLong(v); }

// Takes over the item's reference: a null item passes its conversion error through, and on list
// failure the item is released.
PyObject* list_of_one(PyObject* item) {
  if (!item) return nullptr;
  PyObject* list = PyList_New(1);
  if (!list) {
    Py_DECREF(item);
    return nullptr;
  }
  PyList_SET_ITEM(list, 0, item);
  return list;
}

}  // namespace kestrix::py
