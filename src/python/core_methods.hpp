// The seven methods every controller class has besides its accessors, each
// parsed by its signature as declared in servo/signature.hpp.
#pragma once

#include <string>

#include "python/method_frame.hpp"

namespace kestrix::controller {

template <class Model, Core C>
PyObject* ping_like(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  CoreCall<Model, C> call;
  std::uint8_t id;
  // Binding comes first, so a wrong argument count or an unknown keyword is reported before the id
  // is looked at; call.bind also checks that self is an instance of this model's class.
  if (!call.bind(self, args, nargs, kwnames) || !call.u8(0, id)) return nullptr;
  bool answered = false;
  // Ping and Reboot share this body because both take one id and report whether the servo
  // answered; C is a template constant, so the choice is made at compile time.
  const Status s = C == Core::Reboot ? operation::reboot(*call.controller, id, answered)
                                     : operation::ping(*call.controller, id, answered);
  // A set Status means the bus operation failed; it is raised through py::raise, and the answered
  // flag is turned into a Python bool only on success.
  if (s) return py::raise(s);
  return PyBool_FromLong(answered);
}

template <class Model>
PyObject* factory_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  CoreCall<Model, Core::FactoryReset> call;
  std::uint8_t id;
  bool keep_id = true, keep_id_and_baud = true;
  // Both flags go through the strict to_bool, so passing 1 or 0 raises TypeError instead of being
  // taken as a flag.
  if (!call.bind(self, args, nargs, kwnames) || !call.u8(0, id) || !call.boolean(1, keep_id) ||
      !call.boolean(2, keep_id_and_baud))
    return nullptr;
  if (Status s = operation::factory_reset(*call.controller, id, keep_id, keep_id_and_baud))
    return py::raise(s);
  Py_RETURN_NONE;
}

template <class Model>
PyObject* read_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  CoreCall<Model, Core::ReadRawData> call;
  std::uint8_t id, addr, length;
  if (!call.bind(self, args, nargs, kwnames) || !call.u8(0, id) || !call.u8(1, addr) ||
      !call.u8(2, length))
    return nullptr;
  SmallVector<std::uint8_t, 64> bytes;
  if (Status s = operation::read_raw_data(*call.controller, id, addr, length, bytes))
    return py::raise(s);
  // The Python list is built only after the operation has returned, so no Python object is made
  // while the controller holds its lock. If PyList_New fails, list is null, the loop never runs
  // and nullptr is returned with the error set.
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(bytes.size()));
  for (std::size_t i = 0; list && i < bytes.size(); ++i)
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyLong_FromLong(bytes[i]));
  return list;
}

template <class Model>
PyObject* write_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  CoreCall<Model, Core::WriteRawData> call;
  std::uint8_t id, addr;
  SmallVector<std::uint8_t, 64> data;
  // Scalars are converted before the list's elements, so a bad id or addr is reported first. An
  // element of data must be an int from 0 to 255, and its error carries no argument name; for
  // example, [1, 300] fails at 300.
  if (!call.bind(self, args, nargs, kwnames) || !call.u8(0, id) || !call.u8(1, addr) ||
      !call.list(2) || !convert_elements(call.argv[2], data, [](PyObject* o, std::uint8_t& v) {
        return py::to_u8(o, nullptr, v);
      }))
    return nullptr;
  if (Status s = operation::write_raw_data(*call.controller, id, addr, data.view()))
    return py::raise(s);
  Py_RETURN_NONE;
}

template <class Model>
PyObject* sync_read_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  CoreCall<Model, Core::SyncReadRawData> call;
  std::uint8_t addr, length;
  Ids ids;
  // Both list arguments are type-checked before any element is converted, in keeping with the rule
  // that list elements come last.
  if (!call.bind(self, args, nargs, kwnames) || !call.list(0) || !call.u8(1, addr) ||
      !call.u8(2, length) || !convert_ids(call.argv[0], ids))
    return nullptr;
  // The replies come back concatenated in flat, with sizes[i] the length of reply i. For example,
  // sizes {2, 2} and flat "abcd" give [b"ab", b"cd"].
  std::string flat;
  SmallVector<std::uint32_t, 32> sizes;
  if (Status s =
          operation::sync_read_raw_data(*call.controller, ids.view(), addr, length, flat, sizes))
    return py::raise(s);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(sizes.size()));
  std::size_t offset = 0;
  for (std::size_t i = 0; list && i < sizes.size(); ++i) {
    PyObject* item = PyBytes_FromStringAndSize(flat.data() + offset, sizes[i]);
    if (!item) {
      // Clearing the list also releases the bytes objects already stored in it; nullptr is
      // returned with the allocation error set.
      Py_CLEAR(list);
      break;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    offset += sizes[i];
  }
  return list;
}

template <class Model>
PyObject* sync_write_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  CoreCall<Model, Core::SyncWriteRawData> call;
  std::uint8_t addr;
  Ids ids;
  if (!call.bind(self, args, nargs, kwnames) || !call.list(0) || !call.u8(1, addr) ||
      !call.list(2) || !convert_ids(call.argv[0], ids))
    return nullptr;
  std::string rows;
  SmallVector<std::size_t, 32> lengths;
  // All rows are appended back to back into rows, with each row's byte count kept in lengths, so
  // row i starts at the sum of the lengths before it.
  if (!convert_elements(call.argv[2], lengths, [&rows](PyObject* o, std::size_t& n) {
        return py::append_byte_row(o, rows, n);
      }))
    return nullptr;
  if (!check_sync_write(ids.size(), lengths.size())) return nullptr;
  // Only the rows paired with an id are compared with row 0. For example, rows [1, 2] and [3] for
  // two ids fail here.
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (lengths[i] != lengths[0]) {
      PyErr_SetString(PyExc_ValueError, "sync write values must all have the same length");
      return nullptr;
    }
  const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(rows.data()),
                                            rows.size()};
  if (Status s =
          operation::sync_write_raw_data(*call.controller, ids.view(), addr, bytes, lengths[0]))
    return py::raise(s);
  Py_RETURN_NONE;
}

// Each method's entry point passes its own constant `c`, so the switch folds
// away once this is inlined there.
template <class Model>
[[gnu::always_inline]] inline PyObject* core(Core c, PyObject* self, PyObject* const* args,
                                             Py_ssize_t nargs, PyObject* kwnames) {
  switch (c) {
    case Core::ReadRawData: return read_raw_data<Model>(self, args, nargs, kwnames);
    case Core::WriteRawData: return write_raw_data<Model>(self, args, nargs, kwnames);
    case Core::SyncReadRawData: return sync_read_raw_data<Model>(self, args, nargs, kwnames);
    case Core::SyncWriteRawData: return sync_write_raw_data<Model>(self, args, nargs, kwnames);
    case Core::Ping: return ping_like<Model, Core::Ping>(self, args, nargs, kwnames);
    case Core::Reboot: return ping_like<Model, Core::Reboot>(self, args, nargs, kwnames);
    case Core::FactoryReset: return factory_reset<Model>(self, args, nargs, kwnames);
  }
  return nullptr;
}

}  // namespace kestrix::controller
