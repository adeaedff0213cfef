// How the value of one accessor family of one register crosses to and from
// Python: the argument conversion with its exact errors, and the object a
// read returns. Its bytes are coded by servo/register_coding.hpp.
#pragma once

#include "python/binding.hpp"
#include "python/record_class.hpp"
#include "servo/register_coding.hpp"

namespace kestrix {

template <class Model, std::size_t R, Family F>
struct PyValue {
  using Coded = Coding<Model, R, F>;
  using Value = typename Coded::Value;
  static constexpr PyKind kind = Coded::kind;

  // `arg` names the parameter in a refusal; list elements pass nullptr.
  static bool from_object(PyObject* o, const char* arg, Value& v) {
    if constexpr (kind == PyKind::Record) {
      return RecordPy<Model, Coded::record>::from_object(o, arg, v);
    } else if constexpr (kind == PyKind::Float) {
      return py::to_double(o, arg, v);
    } else if constexpr (kind == PyKind::Bool) {
      return py::to_bool(o, arg, v);
    } else {
      constexpr auto range = Coded::int_range();
      return py::to_int(o, arg, range[0], range[1], v);
    }
  }

  static PyObject* to_object(const Value& v) {
    if constexpr (kind == PyKind::Record) {
      return RecordPy<Model, Coded::record>::to_object(v);
    } else if constexpr (kind == PyKind::Float) {
      return PyFloat_FromDouble(v);
    } else if constexpr (kind == PyKind::Bool) {
      return PyBool_FromLong(v);
    } else {
      return py::new_int(v);
    }
  }
};

}  // namespace kestrix
