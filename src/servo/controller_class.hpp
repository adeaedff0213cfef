// The Python class of a controller model, generated from its register table:
// constructor, the seven core methods and every register accessor.
//
// Every method follows one frame: bind and convert the Python arguments (list
// elements last), then under the controller's lock convert written values,
// run one bus operation and decode the reply, then release the lock and only
// then build the Python result or raise the error.
#pragma once

#include <cfloat>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "python/binding.hpp"
#include "serial/serial_port.hpp"
#include "servo/method_table.hpp"
#include "servo/model.hpp"
#include "servo/record_class.hpp"
#include "small_vector.hpp"

namespace kestrix {

// Per-controller state behind one Python object. The mutex serialises every use of the handler,
// port, buffers and values, so no two calls share them at once.
template <class Model>
struct ControllerRecord {
  // The port's ownership moves into the record, so deleting the record releases the port.
  // construct relies on this when allocating the Python object fails.
  ControllerRecord(typename Model::Handler h, std::unique_ptr<Link> p)
      : handler(std::move(h)), port(std::move(p)) {}
  // Each method holds this lock only around converting written values, one bus call and decoding,
  // and never while it builds Python objects or raises.
  std::mutex inner;
  typename Model::Handler handler;
  std::unique_ptr<Link> port;
  // Bus calls leave their replies here. Every method reads them through params_of while still
  // locked and copies out what it needs before unlocking.
  Buffers buffers;
  // Resized on every sync write to the count of values times the register length. Keeping the
  // vector in the record lets each call reuse its capacity.
  std::vector<std::uint8_t> values;  // a sync write's encoded rows
};

// Holds only a pointer to its record. construct sets it once after allocation, and dealloc deletes
// it.
template <class Model>
struct PyController {
  PyObject_HEAD
  ControllerRecord<Model>* record;
};

// Set by create_controller_type once the type is built. receiver checks self against it, so it
// must be set before any method can run.
template <class Model>
inline PyTypeObject* controller_type = nullptr;

// Defined once per model, in the model's own source file.
template <class Model>
PyObject* create_controller_type();

namespace controller {

using Ids = SmallVector<std::uint8_t, 64>;
using Lock = std::lock_guard<std::mutex>;

// Keyword names of each method's parameters, in positional order. bind receives each table
// together with its counts of names and of required arguments.
inline const char* const id_names[] = {"id"};
inline const char* const id_value_names[] = {"id", "value"};
inline const char* const ids_names[] = {"ids"};
inline const char* const ids_values_names[] = {"ids", "values"};
inline const char* const raw_data_names[] = {"id", "addr", "length"};
inline const char* const write_raw_data_names[] = {"id", "addr", "data"};
inline const char* const sync_raw_data_names[] = {"ids", "addr", "length"};
inline const char* const sync_write_raw_data_names[] = {"ids", "addr", "data"};
inline const char* const factory_reset_names[] = {"id", "conserve_id_only",
                                                  "conserve_id_and_baudrate"};
// The constructor takes all three arguments, and none of them has a default.
inline const char* const constructor_names[] = {"serial_port", "baudrate", "timeout"};

// Returns the record, or null when check_instance refuses self. Callers test it before converting
// any argument and return null at once.
template <class Model>
ControllerRecord<Model>* receiver(PyObject* self) {
  if (!py::check_instance(self, controller_type<Model>, Model::class_name)) return nullptr;
  return reinterpret_cast<PyController<Model>*>(self)->record;
}

// Converts list elements one by one; an element's error carries no argument
// name. The list may change under a conversion that runs Python code, so its
// size is read anew each time and each item is held while it is converted.
template <class T, std::size_t N, class Convert>
bool convert_elements(PyObject* list, SmallVector<T, N>& out, Convert convert) {
  // The size is re-read on each pass, so an element removed by a conversion ends the loop instead
  // of being read past the end.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject* item = PyList_GET_ITEM(list, i);
    // The reference keeps the item alive even if a conversion removes it from the list.
    Py_INCREF(item);
    T v{};
    const bool ok = convert(item, v);
    Py_DECREF(item);
    if (!ok) return false;
    // An element is appended only after a successful conversion, so on failure out holds just the
    // elements before it.
    out.push_back(v);
  }
  return true;
}

// Each id must fit in an unsigned byte. The null argument name marks errors as coming from a list
// element.
inline bool convert_ids(PyObject* list, Ids& ids) {
  return convert_elements(list, ids, [](PyObject* o, std::uint8_t& v) {
    return py::to_u8(o, nullptr, v);
  });
}

// Refusals of a sync write that could never be sent as asked.
inline bool check_sync_write(std::size_t ids, std::size_t values) {
  // An empty ids list is refused before the lock is taken, so nothing goes on the bus.
  if (ids == 0) {
    PyErr_SetString(PyExc_ValueError, "sync write needs at least one id");
    return false;
  }
  // Extra values are allowed. Three ids with five values passes, but three ids with two values
  // raises "sync write has 3 ids but only 2 values".
  if (values < ids) {
    PyErr_Format(PyExc_ValueError, "sync write has %zu ids but only %zu values", ids, values);
    return false;
  }
  return true;
}

// How one accessor family of one register moves its value between Python,
// the unit conversion and the wire.
template <class Model, std::size_t R, Family F>
struct Value {
  // Everything here is fixed at compile time by the model's register row R and the accessor family
  // F.
  static constexpr const RegisterDef& reg = Model::registers[R];
  // The raw families bypass the register's unit conversion, so they move the wire value unchanged.
  static constexpr bool converting = reg.converted() && !is_raw(F);
  static constexpr PyKind kind = value_kind<Model, R>(F);
  static constexpr const RecordDef* record = reg.record;
  // Zero for non-record registers. The record type is only chosen when the kind is Record.
  static constexpr std::size_t record_fields = reg.is_record() ? record->fields.size() : 0;
  using Py = std::conditional_t<
      kind == PyKind::Record, RecordValue<record_fields>,
      std::conditional_t<kind == PyKind::Float, double,
                         std::conditional_t<kind == PyKind::Bool, bool, std::int64_t>>>;

  // Runs while the arguments are bound, before the lock. A null arg means the value came from a
  // list element.
  static bool from_object(PyObject* o, const char* arg, Py& v) {
    if constexpr (kind == PyKind::Record) {
      return RecordPy<Model, record>::from_object(o, arg, v);
    } else if constexpr (kind == PyKind::Float) {
      return py::to_double(o, arg, v);
    } else if constexpr (kind == PyKind::Bool) {
      return py::to_bool(o, arg, v);
    } else {
      // The bounds are computed at compile time, so an out-of-range integer is refused before any
      // locking.
      constexpr auto range = int_range();
      return py::to_int(o, arg, range[0], range[1], v);
    }
  }

  // The range an integer argument must lie in: the wire type's, unless the
  // codec takes a wider one and checks its own bounds under the lock.
  static constexpr std::array<std::int64_t, 2> int_range() {
    if constexpr (converting) {
      using Own = RegisterCodec<Model, R>;
      // A codec that declares its own min and max widens or narrows the accepted range. Its to_raw
      // then enforces the wire limits under the lock.
      if constexpr (requires { Own::min; Own::max; }) return {Own::min, Own::max};
    }
    return {min_value(reg.type), max_value(reg.type)};
  }

  // Under the lock: the raw register value of a Python value.
  static Status to_raw(Py v, std::int64_t& raw) {
    if constexpr (converting) {
      return RegisterCodec<Model, R>::to_raw(v, reg.name, raw);
    } else if constexpr (reg.type == WireType::F32) {
      // Doubles are narrowed to the nearest single, and that single's bit pattern becomes the raw
      // value. For example, 1.0 becomes 0x3F800000.
      raw = conversion::f32_bits(conversion::narrow_f32(v));
      return {};
    } else {
      // For a Bool kind, true becomes raw 1 and false becomes raw 0.
      raw = v;
      return {};
    }
  }

  // Under the lock: the Python value of a raw register value.
  static Py from_raw(std::int64_t raw) {
    if constexpr (converting) {
      return RegisterCodec<Model, R>::to_python(raw);
    } else if constexpr (reg.type == WireType::F32) {
      // Only the low 32 bits carry the single's pattern.
      const auto bits = static_cast<std::uint32_t>(raw);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      return static_cast<double>(f);
    } else {
      return raw;
    }
  }

  // Under the lock: the register's bytes, reg.length of them.
  static Status encode(const Py& v, std::uint8_t* out) {
    if constexpr (kind == PyKind::Record) {
      // Records encode their fields directly and never pass through to_raw.
      encode_record(*record, v, out);
      return {};
    } else {
      std::int64_t raw = 0;
      // A codec refusal returns before any byte is written, and the caller then skips the bus
      // call.
      if (Status s = to_raw(v, raw)) return s;
      // Little-endian over reg.length bytes. For example, raw 513 with length 2 gives the bytes
      // 0x01 0x02.
      conversion::encode_value(raw, reg.length, out);
      return {};
    }
  }

  static PyObject* to_object(const Py& v) {
    if constexpr (kind == PyKind::Record) {
      return RecordPy<Model, record>::to_object(v);
    } else if constexpr (kind == PyKind::Float) {
      return PyFloat_FromDouble(v);
    } else if constexpr (kind == PyKind::Bool) {
      return PyBool_FromLong(v);
    } else {
      return py::new_int(v);
    }
  }

  // The register's value from one reply; a reply of another width is refused
  // rather than decoded.
  static Status decode(std::span<const std::uint8_t> params, Py& v) {
    // A reply of a different width is refused rather than decoded. For example, a 2-byte register
    // answered with 1 byte gives reply_length(1, 2).
    if (params.size() != reg.length)
      return BusError::reply_length(static_cast<std::int64_t>(params.size()), reg.length);
    if constexpr (kind == PyKind::Record)
      decode_record(*record, params, v);
    else
      v = from_raw(decode_wire(reg.type, params));
    return {};
  }
};

// Reads one register from one id. Even a single value is returned wrapped in a one-element list.
template <class Model, std::size_t R, Family F>
PyObject* read(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = Value<Model, R, F>;
  PyObject* argv[1];
  // bind receives the class, family prefix and register name, which it uses to name the method.
  if (!py::bind({Model::class_name, family_prefix(F), V::reg.name}, {id_names, 1, 1}, args, nargs,
                kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t id;
  // The receiver is checked first, so no argument is converted for a foreign self.
  if (!rec || !py::to_u8(argv[0], "id", id)) return nullptr;
  typename V::Py value{};
  Status s;
  {
    Lock lock(rec->inner);
    Reply reply;
    // The register address is narrowed to a byte for the bus call, and the read asks for exactly
    // the register's length.
    s = rec->handler.read(*rec->port, rec->buffers, id, static_cast<std::uint8_t>(V::reg.addr),
                          V::reg.length, reply);
    // The reply is decoded only after a successful read, while the buffers are still locked.
    if (!s) s = V::decode(rec->buffers.params_of(reply), value);
  }
  // The error is raised only after the lock has been released.
  if (s) return py::raise(s);
  return py::list_of_one(V::to_object(value));
}

// Writes one register of one id and returns None.
template <class Model, std::size_t R, Family F>
PyObject* write(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = Value<Model, R, F>;
  PyObject* argv[2];
  if (!py::bind({Model::class_name, family_prefix(F), V::reg.name}, {id_value_names, 2, 2}, args,
                nargs, kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t id;
  typename V::Py value{};
  if (!rec || !py::to_u8(argv[0], "id", id) || !V::from_object(argv[1], "value", value))
    return nullptr;
  Status s;
  {
    Lock lock(rec->inner);
    // A zero-filled buffer of exactly the register's width, sized at compile time.
    std::array<std::uint8_t, V::reg.length> bytes{};
    // Encoding happens under the lock, so codec errors surface in the same status as bus errors.
    s = V::encode(value, bytes.data());
    if (!s)
      s = rec->handler.write(*rec->port, rec->buffers, id, static_cast<std::uint8_t>(V::reg.addr),
                             bytes);
  }
  if (s) return py::raise(s);
  Py_RETURN_NONE;
}

// Reads one register from many ids and returns one Python value per reply, in reply order.
template <class Model, std::size_t R, Family F>
PyObject* sync_read(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = Value<Model, R, F>;
  PyObject* argv[1];
  if (!py::bind({Model::class_name, family_prefix(F), V::reg.name}, {ids_names, 1, 1}, args,
                nargs, kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  Ids ids;
  if (!rec || !py::check_list(argv[0], "ids") || !convert_ids(argv[0], ids)) return nullptr;
  SmallVector<typename V::Py, 32> values;
  Status s;
  {
    Lock lock(rec->inner);
    s = rec->handler.sync_read(*rec->port, rec->buffers, ids.view(),
                               static_cast<std::uint8_t>(V::reg.addr), V::reg.length);
    // The loop stops at the first decode failure. The whole call then raises and returns no
    // partial list.
    for (std::size_t i = 0; !s && i < rec->buffers.replies.size(); ++i) {
      typename V::Py v{};
      s = V::decode(rec->buffers.params_of(rec->buffers.replies[i]), v);
      values.push_back(v);
    }
  }
  if (s) return py::raise(s);
  // The list is built outside the lock. If any item fails, the list is dropped and null is
  // returned.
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

// Writes one register to many ids, with each id paired to the value at the same position.
template <class Model, std::size_t R, Family F>
PyObject* sync_write(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  using V = Value<Model, R, F>;
  PyObject* argv[2];
  if (!py::bind({Model::class_name, family_prefix(F), V::reg.name}, {ids_values_names, 2, 2}, args,
                nargs, kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  // Both arguments are checked to be lists before any element is converted.
  if (!rec || !py::check_list(argv[0], "ids") || !py::check_list(argv[1], "values"))
    return nullptr;
  Ids ids;
  SmallVector<typename V::Py, 32> values;
  // The ids are converted first, then the values. Element errors carry no argument name.
  if (!convert_ids(argv[0], ids) ||
      !convert_elements(argv[1], values, [](PyObject* o, typename V::Py& v) {
        return V::from_object(o, nullptr, v);
      }))
    return nullptr;
  // The counts are checked only after every element has converted. For example, ids [1, 2] with
  // values [0.5] raises "sync write has 2 ids but only 1 values".
  if (!check_sync_write(ids.size(), values.size())) return nullptr;
  Status s;
  {
    Lock lock(rec->inner);
    // Every value is converted, also those beyond the ids, before anything is
    // sent; only the rows that pair with an id go out.
    rec->values.resize(values.size() * V::reg.length);
    // Row i starts at i times the register length. With a 2-byte register and three values,
    // rec->values holds 6 bytes, and value 2 sits at offset 4.
    for (std::size_t i = 0; !s && i < values.size(); ++i)
      s = V::encode(values[i], rec->values.data() + i * V::reg.length);
    // The handler receives every encoded row plus the row length, and nothing is sent if any value
    // failed to encode.
    if (!s)
      s = rec->handler.sync_write(*rec->port, rec->buffers, ids.view(),
                                  static_cast<std::uint8_t>(V::reg.addr), rec->values,
                                  V::reg.length);
  }
  if (s) return py::raise(s);
  Py_RETURN_NONE;
}

// Dispatches on the family at compile time. A raw family and its converted twin share a function
// and differ only in Value::converting.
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

// Serves both ping and reboot. It returns whether the id answered, while a failing status raises
// instead of returning False.
template <class Model>
PyObject* ping_like(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                    bool reboot) {
  PyObject* argv[1];
  if (!py::bind({Model::class_name, "", reboot ? "reboot" : "ping"}, {id_names, 1, 1}, args, nargs,
                kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t id;
  if (!rec || !py::to_u8(argv[0], "id", id)) return nullptr;
  bool answered = false;
  Status s;
  {
    Lock lock(rec->inner);
    s = reboot ? rec->handler.reboot(*rec->port, rec->buffers, id, answered)
               : rec->handler.ping(*rec->port, rec->buffers, id, answered);
  }
  if (s) return py::raise(s);
  return PyBool_FromLong(answered);
}

// A model whose factory reset keeps nothing (Model::factory_reset_keeps_nothing)
// refuses a request to keep the id or the baud rate itself, after locking and
// before anything is sent.
template <class Model>
constexpr bool refuses_conserving_reset() {
  // Detected by whether the member exists, so models without it accept every conserve request.
  if constexpr (requires { Model::factory_reset_keeps_nothing; })
    return Model::factory_reset_keeps_nothing;
  return false;
}

// Both conserve flags default to True, so factory_reset(id) asks to keep the id and the baud rate.
template <class Model>
PyObject* factory_reset(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  // Shared default objects, substituted by bind for omitted trailing arguments.
  static PyObject* const defaults[] = {Py_True, Py_True};
  PyObject* argv[3];
  if (!py::bind({Model::class_name, "", "factory_reset"}, {factory_reset_names, 3, 1, defaults},
                args, nargs, kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t id;
  bool keep_id = true, keep_id_and_baud = true;
  if (!rec || !py::to_u8(argv[0], "id", id) ||
      !py::to_bool(argv[1], "conserve_id_only", keep_id) ||
      !py::to_bool(argv[2], "conserve_id_and_baudrate", keep_id_and_baud))
    return nullptr;
  Status s;
  {
    Lock lock(rec->inner);
    // On such a model, both flags must be False. factory_reset(5) fails as Unsupported, while
    // factory_reset(5, False, False) reaches the handler.
    if (refuses_conserving_reset<Model>() && (keep_id || keep_id_and_baud))
      s = communication(CommunicationErrorKind::Unsupported);
    else
      s = rec->handler.factory_reset(*rec->port, rec->buffers, id, keep_id, keep_id_and_baud);
  }
  if (s) return py::raise(s);
  Py_RETURN_NONE;
}

// Returns one int per parameter byte of the reply. The list length follows the reply, and no width
// check is made here.
template <class Model>
PyObject* read_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                        PyObject* kwnames) {
  PyObject* argv[3];
  if (!py::bind({Model::class_name, "", "read_raw_data"}, {raw_data_names, 3, 3}, args, nargs,
                kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t id, addr, length;
  if (!rec || !py::to_u8(argv[0], "id", id) || !py::to_u8(argv[1], "addr", addr) ||
      !py::to_u8(argv[2], "length", length))
    return nullptr;
  SmallVector<std::uint8_t, 64> bytes;
  Status s;
  {
    Lock lock(rec->inner);
    Reply reply;
    s = rec->handler.read(*rec->port, rec->buffers, id, addr, length, reply);
    // Bytes are copied out before unlocking, because the reply lives in the shared buffers.
    if (!s)
      for (std::uint8_t b : rec->buffers.params_of(reply)) bytes.push_back(b);
  }
  if (s) return py::raise(s);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(bytes.size()));
  for (std::size_t i = 0; list && i < bytes.size(); ++i)
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), PyLong_FromLong(bytes[i]));
  return list;
}

// Each data element must fit in an unsigned byte. The bytes are written from addr onward in a
// single bus call.
template <class Model>
PyObject* write_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                         PyObject* kwnames) {
  PyObject* argv[3];
  if (!py::bind({Model::class_name, "", "write_raw_data"}, {write_raw_data_names, 3, 3}, args,
                nargs, kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t id, addr;
  SmallVector<std::uint8_t, 64> data;
  if (!rec || !py::to_u8(argv[0], "id", id) || !py::to_u8(argv[1], "addr", addr) ||
      !py::check_list(argv[2], "data") ||
      !convert_elements(argv[2], data,
                        [](PyObject* o, std::uint8_t& v) { return py::to_u8(o, nullptr, v); }))
    return nullptr;
  Status s;
  {
    Lock lock(rec->inner);
    s = rec->handler.write(*rec->port, rec->buffers, id, addr, data.view());
  }
  if (s) return py::raise(s);
  Py_RETURN_NONE;
}

// Returns one bytes object per reply, in reply order.
template <class Model>
PyObject* sync_read_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                             PyObject* kwnames) {
  PyObject* argv[3];
  if (!py::bind({Model::class_name, "", "sync_read_raw_data"}, {sync_raw_data_names, 3, 3}, args,
                nargs, kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t addr, length;
  Ids ids;
  // The ids list is checked, then addr and length are converted, and the id elements are converted
  // last.
  if (!rec || !py::check_list(argv[0], "ids") || !py::to_u8(argv[1], "addr", addr) ||
      !py::to_u8(argv[2], "length", length) || !convert_ids(argv[0], ids))
    return nullptr;
  // Replies are copied into one string plus a list of sizes while locked, then split into bytes
  // objects after unlocking.
  std::string flat;
  SmallVector<std::uint32_t, 32> sizes;
  Status s;
  {
    Lock lock(rec->inner);
    s = rec->handler.sync_read(*rec->port, rec->buffers, ids.view(), addr, length);
    if (!s)
      for (const Reply& r : rec->buffers.replies) {
        const auto p = rec->buffers.params_of(r);
        flat.append(reinterpret_cast<const char*>(p.data()), p.size());
        sizes.push_back(r.size);
      }
  }
  if (s) return py::raise(s);
  PyObject* list = PyList_New(static_cast<Py_ssize_t>(sizes.size()));
  std::size_t offset = 0;
  // Each bytes object takes the next sizes[i] bytes of flat. offset advances by that size.
  for (std::size_t i = 0; list && i < sizes.size(); ++i) {
    PyObject* item = PyBytes_FromStringAndSize(flat.data() + offset, sizes[i]);
    if (!item) {
      Py_CLEAR(list);
      break;
    }
    PyList_SET_ITEM(list, static_cast<Py_ssize_t>(i), item);
    offset += sizes[i];
  }
  return list;
}

// Sends one byte row per id in a single sync write.
template <class Model>
PyObject* sync_write_raw_data(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                              PyObject* kwnames) {
  PyObject* argv[3];
  if (!py::bind({Model::class_name, "", "sync_write_raw_data"}, {sync_write_raw_data_names, 3, 3},
                args, nargs, kwnames, argv))
    return nullptr;
  auto* rec = receiver<Model>(self);
  std::uint8_t addr;
  Ids ids;
  if (!rec || !py::check_list(argv[0], "ids") || !py::to_u8(argv[1], "addr", addr) ||
      !py::check_list(argv[2], "data") || !convert_ids(argv[0], ids))
    return nullptr;
  std::string rows;
  SmallVector<std::size_t, 32> lengths;
  // append_byte_row appends each row to rows and reports that row's length in n.
  if (!convert_elements(argv[2], lengths, [&rows](PyObject* o, std::size_t& n) {
        return py::append_byte_row(o, rows, n);
      }))
    return nullptr;
  if (!check_sync_write(ids.size(), lengths.size())) return nullptr;
  // Only the rows paired with an id are compared. For example, ids [1, 2] with rows b"ab", b"cd",
  // b"xyz" passes, and the row length sent is 2.
  for (std::size_t i = 1; i < ids.size(); ++i)
    if (lengths[i] != lengths[0]) {
      PyErr_SetString(PyExc_ValueError, "sync write values must all have the same length");
      return nullptr;
    }
  Status s;
  {
    Lock lock(rec->inner);
    // All rows go to the handler, with the first row's length as the stride.
    s = rec->handler.sync_write(
        *rec->port, rec->buffers, ids.view(), addr,
        {reinterpret_cast<const std::uint8_t*>(rows.data()), rows.size()}, lengths[0]);
  }
  if (s) return py::raise(s);
  Py_RETURN_NONE;
}

// Routes each Core value to its method. Ping and reboot share ping_like.
template <class Model>
PyObject* core(Core c, PyObject* self, PyObject* const* args, Py_ssize_t nargs,
               PyObject* kwnames) {
  switch (c) {
    case Core::ReadRawData: return read_raw_data<Model>(self, args, nargs, kwnames);
    case Core::WriteRawData: return write_raw_data<Model>(self, args, nargs, kwnames);
    case Core::SyncReadRawData: return sync_read_raw_data<Model>(self, args, nargs, kwnames);
    case Core::SyncWriteRawData: return sync_write_raw_data<Model>(self, args, nargs, kwnames);
    case Core::Ping: return ping_like<Model>(self, args, nargs, kwnames, false);
    case Core::Reboot: return ping_like<Model>(self, args, nargs, kwnames, true);
    case Core::FactoryReset: return factory_reset<Model>(self, args, nargs, kwnames);
  }
  return nullptr;
}

// The method entry point of the I-th method of the layout.
template <class Model, std::size_t I>
PyObject* entry(PyObject* self, PyObject* const* args, Py_ssize_t nargs,
                PyObject* kwnames) noexcept {
  // The method's description is a compile-time constant, so each entry instantiates just one
  // branch.
  constexpr MethodRef ref = layout<Model>.methods[I];
  // The entry is declared noexcept, so the method body runs inside py::guarded.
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
  PyObject* argv[3];
  if (!py::bind({Model::class_name, "", "__new__"}, {constructor_names, 3, 3}, args, kwargs, argv))
    return nullptr;
  std::string_view path;
  std::int64_t baudrate;
  double seconds;
  if (!py::to_utf8(argv[0], "serial_port", path) ||
      !py::to_int(argv[1], "baudrate", 0, UINT32_MAX, baudrate) ||
      !py::to_double(argv[2], "timeout", seconds))
    return nullptr;
  // The time-out is kept in single precision.
  const float timeout_f32 = conversion::narrow_f32(seconds);
  Duration timeout;
  // The narrowed single is converted to a Duration. A negative value raises one ValueError, and an
  // overflow or NaN raises another.
  switch (duration_from_secs_f32(timeout_f32, timeout)) {
    case DurationError::None: break;
    case DurationError::Negative:
      return py::raise(PyExc_ValueError, "cannot convert float seconds to Duration: value is negative");
    case DurationError::TooBigOrNan:
      return py::raise(PyExc_ValueError,
                       "cannot convert float seconds to Duration: value is either too big or NaN");
  }
  IoError error;
  std::unique_ptr<SerialPort> port;
  // A path with an embedded NUL fails with EINVAL without attempting an open, because c_str would
  // cut the path short.
  if (path.find('\0') != std::string_view::npos)
    error = IoError{EINVAL};
  else
    port = SerialPort::open(std::string(path).c_str(), static_cast<std::uint32_t>(baudrate),
                            timeout, error);
  // Open failures surface as OSError with the IoError's text.
  if (!port) return py::raise(PyExc_OSError, error.text());
  // The record is built before allocation, so if tp_alloc fails the unique_ptr deletes it.
  auto record = std::make_unique<ControllerRecord<Model>>(Model::make_handler(), std::move(port));
  PyObject* self = type->tp_alloc(type, 0);
  if (!self) return nullptr;  // the record closes the port
  // Ownership passes to the Python object, and dealloc deletes the record.
  reinterpret_cast<PyController<Model>*>(self)->record = record.release();
  return self;
}

template <class Model>
void dealloc(PyObject* self) {
  // The type is read before the object's memory is freed, because the decref below still needs it.
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<PyController<Model>*>(self)->record;
  type->tp_free(self);
  // An instance of a heap type holds a reference to its type, released here last.
  Py_DECREF(type);
}

}  // namespace controller

// Builds the type once and caches it. Every call returns a new reference to the same type object.
template <class Model>
PyObject* create_controller_type() {
  // A model without a codec for some converted register fails to compile.
  static_assert(ControllerModel<Model> && every_converted_row_has_a_codec<Model>());
  static PyObject* type = nullptr;
  // A cached type is returned as a new reference, so each caller owns the reference it gets.
  if (type) return Py_NewRef(type);

  using Fast = PyObject* (*)(PyObject*, PyObject* const*, Py_ssize_t, PyObject*) noexcept;
  constexpr std::size_t n = layout<Model>.methods.size();
  // One entry per layout method, each with its index fixed at compile time.
  static constexpr auto entries = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Fast, n>{&controller::entry<Model, I>...};
  }(std::make_index_sequence<n>{});

  // The strings live as long as the process, like the type.
  static const std::vector<MethodInfo> infos = describe_methods<Model>();
  // The method definitions point into the strings of infos, and both persist in statics as long as
  // the type. The null entry terminates the table.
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
  // The module-qualified name, for example "kestrix.AxPyController".
  static const std::string name = "kestrix." + std::string(Model::class_name);
  // The "--" line marks the text before it as the signature Python reports for the constructor.
  static const std::string doc =
      std::string(Model::class_name) + "(serial_port, baudrate, timeout)\n--\n\n";

  // Object construction runs construct inside py::guarded, just as methods do.
  PyType_Slot slots[] = {
      {Py_tp_new, reinterpret_cast<void*>(+[](PyTypeObject* t, PyObject* a, PyObject* k) {
         return py::guarded([&] { return controller::construct<Model>(t, a, k); });
       })},
      {Py_tp_dealloc, reinterpret_cast<void*>(&controller::dealloc<Model>)},
      {Py_tp_doc, const_cast<char*>(doc.c_str())},
      {Py_tp_methods, methods.data()},
      {0, nullptr},
  };
  // Each object is exactly a PyController. The immutable flag forbids setting attributes on the
  // type.
  PyType_Spec spec{name.c_str(), sizeof(PyController<Model>), 0,
                   Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, slots};
  type = PyType_FromSpec(&spec);
  // On failure the cache stays null, so a later call tries again.
  if (!type) return nullptr;
  // Set before returning, so receiver can recognise instances as soon as any exist.
  controller_type<Model> = reinterpret_cast<PyTypeObject*>(type);
  return Py_NewRef(type);
}

}  // namespace kestrix
