// What every method of a controller class shares: the Python object that
// owns the controller, the check of `self`, the conversion of list
// arguments, the refusals of a sync write, and the names in argument errors.
#pragma once

#include <cstdint>
#include <span>

#include "python/binding.hpp"
#include "servo/controller.hpp"
#include "servo/method_table.hpp"
#include "small_vector.hpp"

namespace kestrix {

template <class Model>
struct PyController {
  PyObject_HEAD Controller<Model>* record;
};

template <class Model>
inline PyTypeObject* controller_type = nullptr;

namespace controller {

using Ids = SmallVector<std::uint8_t, 64>;

template <class Model>
Controller<Model>* receiver(PyObject* self) {
  if (!py::check_instance(self, controller_type<Model>, Model::class_name)) return nullptr;
  return reinterpret_cast<PyController<Model>*>(self)->record;
}

// Converts list elements one by one; an element's error carries no argument
// name. The list may change under a conversion that runs Python code, so its
// size is read anew each time and each item is held while it is converted.
template <class T, std::size_t N, class Convert>
bool convert_elements(PyObject* list, SmallVector<T, N>& out, Convert convert) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject* item = PyList_GET_ITEM(list, i);
    Py_INCREF(item);
    T v{};
    const bool ok = convert(item, v);
    Py_DECREF(item);
    if (!ok) return false;
    out.push_back(v);
  }
  return true;
}

inline bool convert_ids(PyObject* list, Ids& ids) {
  return convert_elements(list, ids,
                          [](PyObject* o, std::uint8_t& v) { return py::to_u8(o, nullptr, v); });
}

// Refusals of a sync write that could never be sent as asked.
inline bool check_sync_write(std::size_t ids, std::size_t values) {
  if (ids == 0) {
    PyErr_SetString(PyExc_ValueError, "sync write needs at least one id");
    return false;
  }
  if (values < ids) {
    PyErr_Format(PyExc_ValueError, "sync write has %zu ids but only %zu values", ids, values);
    return false;
  }
  return true;
}

// A register accessor as its argument errors name it,
// "{class}.{prefix}{register}()", and its declared parameters.
template <class Model, std::size_t R, Family F>
struct AccessorMethod {
  static constexpr py::CallName name{Model::class_name, family_prefix(F), Model::registers[R].name};
  static constexpr std::span<const Param> params = accessor_signature(F).params;
};

// A core method, "{class}.{method}()", and its declared parameters.
template <class Model, Core C>
struct CoreMethod {
  static constexpr py::CallName name{Model::class_name, "", core_name(C)};
  static constexpr std::span<const Param> params = core_signature(C).params;
};

// One call of a method: its arguments, bound to the method's declared
// parameters, and the controller of `self`. bind() is false, with the error
// set, when either fails. The conversions name the parameter they convert
// in their errors.
template <class Model, class Method>
struct Call {
  static constexpr std::span<const Param> params = Method::params;

  bool bind(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
    if (!py::bind(Method::name, params, args, nargs, kwnames, argv)) return false;
    controller = receiver<Model>(self);
    return controller != nullptr;
  }
  bool u8(std::size_t i, std::uint8_t& out) const {
    return py::to_u8(argv[i], params[i].name, out);
  }
  bool boolean(std::size_t i, bool& out) const { return py::to_bool(argv[i], params[i].name, out); }
  bool list(std::size_t i) const { return py::check_list(argv[i], params[i].name); }

  PyObject* argv[params.size()];
  Controller<Model>* controller;
};

template <class Model, std::size_t R, Family F>
using AccessorCall = Call<Model, AccessorMethod<Model, R, F>>;
template <class Model, Core C>
using CoreCall = Call<Model, CoreMethod<Model, C>>;

}  // namespace controller
}  // namespace kestrix
