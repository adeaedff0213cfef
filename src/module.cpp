// The module entry point: one execution slot that installs the logging bridge
// and adds the controller classes in their fixed order.
#include "python/binding.hpp"
#include "python/classes.hpp"
#include "servo/models.hpp"

namespace kestrix {
namespace {

// The bridge towards Python's logging, installed once per process. The module
// emits no records of its own, so it only holds on to the module's logger.
bool install_logging_bridge() {
  static PyObject* logger = nullptr;
  if (logger) return true;
  PyObject* logging = PyImport_ImportModule("logging");
  if (!logging) return false;
  logger = PyObject_CallMethod(logging, "getLogger", "s", "kestrix");
  Py_DECREF(logging);
  return logger != nullptr;
}

bool add_class(PyObject* module, std::string_view name, PyObject* type) {
  PyObject* all = PyObject_GetAttrString(module, "__all__");
  if (!all) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return false;
    PyErr_Clear();
    all = PyList_New(0);
    if (!all || PyObject_SetAttrString(module, "__all__", all) != 0) {
      Py_XDECREF(all);
      return false;
    }
  }
  PyObject* py_name =
      PyUnicode_FromStringAndSize(name.data(), static_cast<Py_ssize_t>(name.size()));
  const bool ok = py_name && PyList_Check(all) && PyList_Append(all, py_name) == 0 &&
                  PyObject_SetAttr(module, py_name, type) == 0;
  Py_XDECREF(py_name);
  Py_DECREF(all);
  return ok;
}

template <class Model>
bool register_class(PyObject* module) {
  PyObject* type = create_class<Models::index_of<Model>>();
  if (!type) {
    py::raise_from_pending(PyExc_RuntimeError, "An error occurred while initializing class " +
                                                   std::string(Model::class_name));
    return false;
  }
  const bool ok = add_class(module, Model::class_name, type);
  Py_DECREF(type);
  return ok;
}

int exec_module(PyObject* module) {
  return static_cast<int>(
      py::guarded([&]() -> PyObject* {
        // The interpreter always passes its new module; anything else is
        // refused before a class lands on it.
        if (!module) {
          if (!PyErr_Occurred())
            PyErr_SetString(PyExc_SystemError, "attempted to fetch exception but none was set");
          return nullptr;
        }
        if (!py::check_instance(module, &PyModule_Type, "module")) return nullptr;
        if (!install_logging_bridge()) return nullptr;
        const bool ok =
            for_each_model_in_order([&]<class Model>() { return register_class<Model>(module); });
        return ok ? Py_None : nullptr;
      }) == nullptr
          ? -1
          : 0);
}

PyModuleDef_Slot slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(&exec_module)},
    {0, nullptr},
};

PyModuleDef module_def = {
    PyModuleDef_HEAD_INIT, "kestrix", "", 0, nullptr, slots, nullptr, nullptr, nullptr,
};

}  // namespace
}  // namespace kestrix

PyMODINIT_FUNC PyInit_kestrix(void) { return PyModuleDef_Init(&kestrix::module_def); }
