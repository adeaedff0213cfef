// The binding layer's last line of defence, run inside an embedded
// interpreter: a C++ exception escaping a method body must become a Python
// exception, never reach the interpreter.
#include <gtest/gtest.h>

#include <new>
#include <stdexcept>
#include <string>

#include "python/binding.hpp"

namespace {

// Google Test runs SetUp before the first test and TearDown after the last, so every test shares
// one interpreter. Py_InitializeEx(0) skips installing Python's signal handlers.
class Interpreter : public ::testing::Environment {
 public:
  void SetUp() override { Py_InitializeEx(0); }
  void TearDown() override { Py_FinalizeEx(); }
};

// Registering during static initialization puts the environment in place before main runs the
// tests. Google Test takes ownership of the object.
const auto* const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// The pending exception's type and text; clears it.
struct Raised {
  PyObject* type = nullptr;  // new reference
  std::string text;
};

// Python 3.12 and later return the raised exception directly. Older versions fetch it and
// normalize it, so value is an instance in both paths. The type comes from that instance with a
// new reference, which the caller must release.
Raised take_raised() {
  Raised r;
#if PY_VERSION_HEX >= 0x030C0000
  PyObject* value = PyErr_GetRaisedException();
#else
  PyObject *type, *value, *traceback;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  Py_XDECREF(type);
  Py_XDECREF(traceback);
#endif
  // With no pending exception, the type stays null and the text stays empty.
  if (!value) return r;
  r.type = reinterpret_cast<PyObject*>(Py_TYPE(value));
  Py_INCREF(r.type);
  PyObject* str = PyObject_Str(value);
  if (str) r.text = PyUnicode_AsUTF8(str);
  Py_XDECREF(str);
  Py_DECREF(value);
  return r;
}

// Returns an empty string when the attribute is missing or is not a str.
std::string attribute(PyObject* o, const char* name) {
  PyObject* a = PyObject_GetAttrString(o, name);
  std::string s = a && PyUnicode_Check(a) ? PyUnicode_AsUTF8(a) : "";
  Py_XDECREF(a);
  return s;
}

TEST(Guarded, ReturnsWhatTheBodyReturns) {
  // guarded hands back the body's result unchanged and leaves no Python error set.
  EXPECT_EQ(kestrix::py::guarded([] { return Py_None; }), Py_None);
  EXPECT_FALSE(PyErr_Occurred());
}

TEST(Guarded, AnEscapingExceptionBecomesAPanicException) {
  PyObject* result = kestrix::py::guarded(
      []() -> PyObject* { throw std::length_error("row table outgrew its index"); });
  EXPECT_EQ(result, nullptr);
  Raised raised = take_raised();
  ASSERT_NE(raised.type, nullptr);
  // The exception becomes panic_exception(), carrying the what() text.
  EXPECT_EQ(raised.type, kestrix::py::panic_exception());
  EXPECT_EQ(raised.text, "row table outgrew its index");
  EXPECT_EQ(attribute(raised.type, "__name__"), "PanicException");
  EXPECT_EQ(attribute(raised.type, "__module__"), "kestrix");
  // PanicException derives from SystemError, so Python code that catches SystemError also catches
  // it.
  EXPECT_TRUE(PyObject_IsSubclass(raised.type, PyExc_SystemError));
  Py_DECREF(raised.type);
}

TEST(Guarded, AnythingElseThrownIsAPanicExceptionToo) {
  // A thrown value that is not a std::exception gets a fixed message in place of what().
  EXPECT_EQ(kestrix::py::guarded([]() -> PyObject* { throw 42; }), nullptr);
  Raised raised = take_raised();
  EXPECT_EQ(raised.type, kestrix::py::panic_exception());
  EXPECT_EQ(raised.text, "unexpected internal error");
  Py_XDECREF(raised.type);
}

TEST(Guarded, RunningOutOfMemoryIsAMemoryError) {
  // std::bad_alloc maps to MemoryError rather than to the panic type.
  EXPECT_EQ(kestrix::py::guarded([]() -> PyObject* { throw std::bad_alloc(); }), nullptr);
  Raised raised = take_raised();
  EXPECT_EQ(raised.type, PyExc_MemoryError);
  Py_XDECREF(raised.type);
}

TEST(PanicException, IsCreatedOnceAndReused) {
  PyObject* first = kestrix::py::panic_exception();
  ASSERT_NE(first, nullptr);
  // A second call returns the same type object.
  EXPECT_EQ(kestrix::py::panic_exception(), first);
}

}  // namespace
