// The Python class of a controller model, generated from its register table:
// constructor, the seven core methods and every register accessor.
//
// Every method follows one frame: bind the Python arguments by the method's
// declared signature and convert them (list elements last), then run the
// controller's operation, which holds the lock while it codes the values and
// talks to the bus (servo/controller.hpp), and only after it returns build
// the Python result or raise the error.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "python/accessor_methods.hpp"
#include "python/core_methods.hpp"
#include "python/method_frame.hpp"
#include "serial/serial_port.hpp"
#include "servo/model.hpp"

namespace kestrix {
namespace controller {

// The method entry point of the I-th method of the layout.
template <class Model, std::size_t I>
PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) noexcept {
  constexpr MethodRef ref = layout<Model>.methods[I];
  return py::guarded([&] {
    if constexpr (ref.core) {
      return core<Model>(ref.core_method, self, args, nargs, kwnames);
    } else {
      return accessor<Model, ref.reg, ref.family>(self, args, nargs, kwnames);
    }
  });
}

// The constructor, Model(serial_port, baudrate, timeout): opens the port;
// nothing is sent on the bus.
template <class Model>
PyObject* construct(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  constexpr std::span<const Param> params = signatures::constructor;
  PyObject* argv[params.size()];
  if (!py::bind({Model::class_name, "", "__new__"}, params, args, kwargs, argv)) return nullptr;
  std::string_view path;
  std::int64_t baudrate;
  double seconds;
  if (!py::to_utf8(argv[0], params[0].name, path) ||
      !py::to_int(argv[1], params[1].name, 0, UINT32_MAX, baudrate) ||
      !py::to_double(argv[2], params[2].name, seconds))
    return nullptr;
  // The time-out is kept in single precision.
  const float timeout_f32 = conversion::narrow_f32(seconds);
  Duration timeout;
  switch (duration_from_secs_f32(timeout_f32, timeout)) {
    case DurationError::None: break;
    case DurationError::Negative:
      return py::raise(PyExc_ValueError,
                       "cannot convert float seconds to Duration: value is negative");
    case DurationError::TooBigOrNan:
      return py::raise(PyExc_ValueError,
                       "cannot convert float seconds to Duration: value is either too big or NaN");
  }
  IoError error;
  std::unique_ptr<SerialPort> port;
  if (path.find('\0') != std::string_view::npos)
    error = IoError{EINVAL};
  else
    port = SerialPort::open(std::string(path).c_str(), static_cast<std::uint32_t>(baudrate),
                            timeout, error);
  if (!port) return py::raise(PyExc_OSError, error.text());
  auto record = std::make_unique<Controller<Model>>(Model::make_handler(), std::move(port));
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;  // the record closes the port
  reinterpret_cast<PyController<Model>*>(self)->record = record.release();
  return self;
}

template <class Model>
void dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<PyController<Model>*>(self)->record;
  type->tp_free(self);
  Py_DECREF(type);
}

}  // namespace controller

template <class Model>
PyObject* create_controller_type() {
  static_assert(ControllerModel<Model> && every_converted_row_has_a_codec<Model>());
  static PyObject* type = nullptr;
  if (type) return Py_NewRef(type);

  using Fast = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
  constexpr std::size_t n = layout<Model>.methods.size();
  static constexpr auto entries = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Fast, n>{&controller::entry<Model, I>...};
  }
  (std::make_index_sequence<n>{});

  // The strings live as long as the process, like the type.
  static const std::vector<MethodInfo> infos = describe_methods<Model>();
  static std::vector<PyMethodDef> methods = [] {
    std::vector<PyMethodDef> defs;
    defs.reserve(n + 1);
    for (std::size_t i = 0; i < n; ++i)
      defs.push_back({infos[i].name.c_str(),
                      reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(entries[i])),
                      METH_FASTCALL | METH_KEYWORDS, infos[i].doc.c_str()});
    defs.push_back({nullptr, nullptr, 0, nullptr});
    return defs;
  }();
  static const std::string name = "kestrix." + std::string(Model::class_name);
  static const std::string doc =
      text_signature(Model::class_name, signatures::constructor, /*method=*/false);

  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(+[](PyTypeObject* t, PyObject* a, PyObject* k) {
         return py::guarded([&] { return controller::construct<Model>(t, a, k); });
       })},
      {Py_tp_dealloc, reinterpret_cast<void*>(&controller::dealloc<Model>)},
      {Py_tp_doc, const_cast<char*>(doc.c_str())},
      {Py_tp_methods, methods.data()},
      {0, nullptr},
  };
  PyType_Spec spec{name.c_str(), sizeof(PyController<Model>), 0,
                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  type = PyType_FromSpec(&spec);
  if (!type) return nullptr;
  controller_type<Model> = reinterpret_cast<PyTypeObject*>(type);
  return Py_NewRef(type);
}

}  // namespace kestrix
