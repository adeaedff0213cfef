// How a record register's value crosses to and from Python: an opaque record
// as an object of a class of the board's own, any other record as a new dict
// of its fields, written back (when it can be) from an object's attributes.
// Records nest: a field may itself be a record, which crosses in its own form.
#pragma once

#include <string>
#include <utility>

#include "python/binding.hpp"
#include "servo/codecs.hpp"
#include "servo/conversion.hpp"
#include "servo/record.hpp"

namespace kestrix {

// One board's record (Def points into the board's own table, so two boards
// with records of the same name still get two classes).
template <class Model, const RecordDef* Def>
struct RecordPy {
  static constexpr std::size_t width = Def->width();
  static constexpr std::size_t fields = Def->fields.size();
  using Value = RecordBytes<width>;

  struct Object {
    PyObject_HEAD Value value;
  };

  // The class of an opaque record, made by whichever comes first: the first
  // read that returns one or the first write that checks its argument. It is
  // never added to the module, and lives as long as the process.
  static PyTypeObject* type() {
    static_assert(Def->form == RecordForm::Opaque);
    static PyObject* type = nullptr;
    if (type) return reinterpret_cast<PyTypeObject*>(type);
    // The module name makes __module__ "kestrix", like the controllers'.
    static const std::string name = "kestrix." + std::string(Def->class_name);
    static const std::string doc(Def->doc);
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(doc.c_str())},
        {0, nullptr},
    };
    // Not subclassable, not instantiable, no attribute dictionary: an object
    // can only come from a read, and its record can only go to a write.
    PyType_Spec spec{
        name.c_str(), sizeof(Object), 0,
        Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION, slots};
    type = PyType_FromSpec(&spec);
    if (!type) {
      // The interpreter's own error says little to a caller who only read a
      // register; it goes to the unraisable hook and the call names the class.
      PyErr_WriteUnraisable(nullptr);
      py::raise(PyExc_RuntimeError,
                "failed to create type object for `" + std::string(Def->class_name) + "`");
    }
    return reinterpret_cast<PyTypeObject*>(type);
  }

  // A new Python object of the record held in `bytes` (width of them).
  static PyObject* to_object(const std::uint8_t* bytes) {
    if constexpr (Def->form == RecordForm::Opaque) {
      PyTypeObject* t = type();
      if (!t) return nullptr;
      PyObject* o = t->tp_alloc(t, 0);
      if (o) std::memcpy(reinterpret_cast<Object*>(o)->value.data(), bytes, width);
      return o;
    } else {
      PyObject* dict = PyDict_New();
      const bool ok = dict && each_field([&]<std::size_t I>() {
                        PyObject* key = name<I>();
                        PyObject* item = key ? field_object<I>(bytes + offset<I>) : nullptr;
                        const bool set = item && PyDict_SetItem(dict, key, item) == 0;
                        Py_XDECREF(item);
                        return set;
                      });
      if (!ok) Py_CLEAR(dict);
      return dict;
    }
  }

  // The record's bytes (width of them) from a Python object, before the lock.
  // `arg` names the parameter in a refusal; list elements pass nullptr.
  static bool from_object(PyObject* o, const char* arg, std::uint8_t* out) {
    static_assert(Def->form != RecordForm::Dict, "a dict record is never written");
    if constexpr (Def->form == RecordForm::Opaque) {
      PyTypeObject* t = type();
      if (!t || !py::check_instance(o, t, Def->class_name, arg)) return false;
      std::memcpy(out, reinterpret_cast<Object*>(o)->value.data(), width);
      return true;
    } else {
      // The classes of nested records are made first: a class that cannot be
      // made is the interpreter's trouble, not a field the caller got wrong.
      if (!classes_ready()) return false;
      if (each_field([&]<std::size_t I>() { return take_attribute<I>(o, out + offset<I>); }))
        return true;
      py::prefix_type_error(arg);
      return false;
    }
  }

  // Whether the classes of this record and of the records inside it exist
  // (made now if need be); false with the error set if one cannot be made.
  static bool classes_ready() {
    if constexpr (Def->form == RecordForm::Opaque)
      return type() != nullptr;
    else
      return each_field([]<std::size_t I>() {
        if constexpr (Def->fields[I].type == WireType::Record)
          return RecordPy<Model, Def->fields[I].record>::classes_ready();
        else
          return true;
      });
  }

 private:
  template <std::size_t I>
  static constexpr std::size_t offset = field_offset(*Def, I);

  // Calls visit.template operator()<I>() for each field in order while it
  // returns true; true if every field's call did.
  template <class Visit>
  static bool each_field(Visit&& visit) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
      return (visit.template operator()<I>() && ...);
    }
    (std::make_index_sequence<fields>{});
  }

  // The field's name as a Python string, made once and kept: the dict key of
  // a read and the attribute a write looks up. Borrowed.
  template <std::size_t I>
  static PyObject* name() {
    static PyObject* s = nullptr;
    if (!s) {
      const std::string_view n = Def->fields[I].name;
      s = PyUnicode_FromStringAndSize(n.data(), static_cast<Py_ssize_t>(n.size()));
      if (s) PyUnicode_InternInPlace(&s);
    }
    return s;
  }

  template <std::size_t I>
  static PyObject* field_object(const std::uint8_t* at) {
    constexpr FieldDef f = Def->fields[I];
    if constexpr (f.type == WireType::Record) {
      return RecordPy<Model, f.record>::to_object(at);
    } else if constexpr (f.type == WireType::F32) {
      return PyFloat_FromDouble(
          conversion::f32_from_bits(static_cast<std::uint32_t>(field_int(f.type, at))));
    } else if constexpr (f.type == WireType::Bool) {
      return PyBool_FromLong(codecs::Flag::to_python(*at));
    } else {
      return py::new_int(field_int(f.type, at));
    }
  }

  template <std::size_t I>
  static bool field_from_object(PyObject* o, std::uint8_t* at) {
    constexpr FieldDef f = Def->fields[I];
    if constexpr (f.type == WireType::Record) {
      return RecordPy<Model, f.record>::from_object(o, nullptr, at);
    } else if constexpr (f.type == WireType::F32) {
      double v;
      if (!py::to_double(o, nullptr, v)) return false;
      conversion::encode_value(conversion::f32_bits(conversion::narrow_f32(v)), 4, at);
      return true;
    } else if constexpr (f.type == WireType::Bool) {
      bool v;
      std::int64_t raw = 0;
      if (!py::to_bool(o, nullptr, v)) return false;
      codecs::Flag::to_raw(v, f.name, raw);
      *at = static_cast<std::uint8_t>(raw);
      return true;
    } else {
      std::int64_t v;
      if (!py::to_int(o, nullptr, min_value(f.type), max_value(f.type), v)) return false;
      conversion::encode_value(v, kestrix::width(f.type), at);
      return true;
    }
  }

  // A missing attribute fails with the lookup's own error; a value that does
  // not convert with a TypeError that names the field, its error the cause.
  template <std::size_t I>
  static bool take_attribute(PyObject* o, std::uint8_t* at) {
    PyObject* key = name<I>();
    PyObject* value = key ? PyObject_GetAttr(o, key) : nullptr;
    if (!value) return false;
    const bool ok = field_from_object<I>(value, at);
    Py_DECREF(value);
    if (!ok)
      py::raise_from_pending(PyExc_TypeError, "failed to extract field " +
                                                  std::string(Def->class_name) + "." +
                                                  std::string(Def->fields[I].name));
    return ok;
  }
};

}  // namespace kestrix
