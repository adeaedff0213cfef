// The accessor methods of a register, one body per family: bind and convert
// the arguments, run the controller's operation, build the result.
#pragma once

#include "python/method_frame.hpp"
#include "python/value.hpp"

namespace kestrix::controller {

// Binds the call, converts argument 0 to the id byte, runs the controller's read into a
// value-initialised Value and returns the converted value as a one-element list; a bus error
// becomes a Python exception through py::raise, and a failed bind or conversion leaves its own
// exception pending.
template <class Model, std::size_t R, Family F>
PyObject* read(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = PyValue<Model, R, F>;
  AccessorCall<Model, R, F> call;
  std::uint8_t id;
  if (!call.bind(self, args, nargs, kwnames) || !call.u8(0, id)) return nullptr;
  typename V::Value value{};
  if (Status s = operation::read<Model, R, F>(*call.controller, id, value)) return py::raise(s);
  return py::list_of_one(V::to_object(value));
}

template <class Model, std::size_t R, Family F>
PyObject* write(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = PyValue<Model, R, F>;
  AccessorCall<Model, R, F> call;
  std::uint8_t id;
  typename V::Value value{};
  // Argument 1 is converted under its declared parameter name, so a conversion TypeError can carry
  // that name as a prefix.
  if (!call.bind(self, args, nargs, kwnames) || !call.u8(0, id) ||
      !V::from_object(call.argv[1], call.params[1].name, value))
    return nullptr;
  if (Status s = operation::write<Model, R, F>(*call.controller, id, value)) return py::raise(s);
  Py_RETURN_NONE;
}

template <class Model, std::size_t R, Family F>
PyObject* sync_read(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = PyValue<Model, R, F>;
  AccessorCall<Model, R, F> call;
  Ids ids;
  if (!call.bind(self, args, nargs, kwnames) || !call.list(0) || !convert_ids(call.argv[0], ids))
    return nullptr;
  Values<typename V::Value> values;
  if (Status s = operation::sync_read<Model, R, F>(*call.controller, ids.view(), values))
    return py::raise(s);
  // If PyList_New fails the loop never runs and nullptr is returned with its error. If an item
  // fails, Py_CLEAR releases the partly filled list, including the items it already owns, and
  // nulls it. PyList_SET_ITEM takes over each item's reference.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(values.size()));
  for (std::size_t i = 0; list && i < values.size(); ++i) {
    PyObject* item = V::to_object(values[i]);
    if (!item) {
      Py_CLEAR(list);
      break;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
  }
  return list;
}

template <class Model, std::size_t R, Family F>
PyObject* sync_write(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = PyValue<Model, R, F>;
  AccessorCall<Model, R, F> call;
  // Both arguments must be lists before any element is converted.
  if (!call.bind(self, args, nargs, kwnames) || !call.list(0) || !call.list(1)) return nullptr;
  Ids ids;
  Values<typename V::Value> values;
  if (!convert_ids(call.argv[0], ids) ||
      !convert_elements(call.argv[1], values, [](PyObject* o, typename V::Value& v) {
        return V::from_object(o, nullptr, v);
      }))
    return nullptr;
  // The id count and the value count are checked against each other before any bus traffic; a
  // refusal leaves its exception pending.
  if (!check_sync_write(ids.size(), values.size())) return nullptr;
  if (Status s = operation::sync_write<Model, R, F>(*call.controller, ids.view(), values.view()))
    return py::raise(s);
  Py_RETURN_NONE;
}

// Picks the body at compile time. Each Raw family shares the body of its plain counterpart and
// differs only through the F passed to PyValue and the operation. Any family that is not a read,
// write or sync read family gets the sync_write body.
template <class Model, std::size_t R, Family F>
PyObject* accessor(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  if constexpr (F == Family::Read || F == Family::ReadRaw) {
    return read<Model, R, F>(self, args, nargs, kwnames);
  } else if constexpr (F == Family::Write || F == Family::WriteRaw) {
    return write<Model, R, F>(self, args, nargs, kwnames);
  } else if constexpr (F == Family::SyncRead || F == Family::SyncReadRaw) {
    return sync_read<Model, R, F>(self, args, nargs, kwnames);
  } else {
    return sync_write<Model, R, F>(self, args, nargs, kwnames);
  }
}

}  // namespace kestrix::controller
