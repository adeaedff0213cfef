// How a record register's value crosses to and from Python: an opaque record
// as an object of a class of the board's own, a dict record as a new dict.
#pragma once

#include <string>

#include "python/binding.hpp"
#include "servo/conversion.hpp"
#include "servo/record.hpp"

namespace kestrix {

// One board's record (Def points into the board's own table, so two boards
// with records of the same name still get two classes). A board whose record
// needs another Python form specialises this.
template <class Model, const RecordDef* Def>
struct RecordPy {
  static constexpr std::size_t fields = Def->fields.size();
  using Value = RecordValue<fields>;

  struct Object {
    PyObject_HEAD
    Value value;
  };

  // The class of an opaque record, made by whichever comes first: the first
  // read that returns one or the first write that checks its argument. It is
  // never added to the module, and lives as long as the process.
  static PyTypeObject* type() {
    static PyObject* type = nullptr;
    if (type) return reinterpret_cast<PyTypeObject*>(type);
    // The module name makes __module__ "kestrix", like the controllers'.
    static const std::string name = "kestrix." + std::string(Def->name);
    static const std::string doc(Def->doc);
    PyType_Slot slots[] = {
        {Py_tp_doc, const_cast<char*>(doc.c_str())},
        {0, nullptr},
    };
    // Not subclassable, not instantiable, no attribute dictionary: an object
    // can only come from a read, and its record can only go to a write.
    PyType_Spec spec{name.c_str(), sizeof(Object), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE |
                         Py_TPFLAGS_DISALLOW_INSTANTIATION,
                     slots};
    type = PyType_FromSpec(&spec);
    if (!type) {
      // The interpreter's own error says little to a caller who only read a
      // register; it goes to the unraisable hook and the call names the class.
      PyErr_WriteUnraisable(nullptr);
      py::raise(PyExc_RuntimeError,
                "failed to create type object for `" + std::string(Def->name) + "`");
    }
    return reinterpret_cast<PyTypeObject*>(type);
  }

  static PyObject* field_object(WireType t, std::uint32_t raw) {
    if (t == WireType::F32) return PyFloat_FromDouble(conversion::f32_from_bits(raw));
    return py::new_int(field_int(t, raw));
  }

  static PyObject* to_object(const Value& v) {
    if constexpr (Def->form == RecordForm::Opaque) {
      PyTypeObject* t = type();
      if (!t) return nullptr;
      PyObject* o = t->tp_alloc(t, 0);
      if (o) reinterpret_cast<Object*>(o)->value = v;
      return o;
    } else {
      PyObject* dict = PyDict_New();
      for (std::size_t i = 0; dict && i < fields; ++i) {
        const FieldDef& f = Def->fields[i];
        PyObject* key =
            PyUnicode_FromStringAndSize(f.name.data(), static_cast<Py_ssize_t>(f.name.size()));
        PyObject* item = key ? field_object(f.type, v[i]) : nullptr;
        if (!item || PyDict_SetItem(dict, key, item) != 0) Py_CLEAR(dict);
        Py_XDECREF(key);
        Py_XDECREF(item);
      }
      return dict;
    }
  }

  // `arg` names the parameter in the refusal; list elements pass nullptr.
  static bool from_object(PyObject* o, const char* arg, Value& v) {
    static_assert(Def->form == RecordForm::Opaque,
                  "only opaque records can be written; a writable dict record needs its "
                  "conversion from Python first");
    PyTypeObject* t = type();
    if (!t || !py::check_instance(o, t, Def->name, arg)) return false;
    v = reinterpret_cast<Object*>(o)->value;
    return true;
  }
};

}  // namespace kestrix
