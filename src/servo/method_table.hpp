// What each generated method is called, its text signature, docstring and stub
// types. Shared by the extension (method table) and the stub generator
// (kestrix.pyi), so both always agree.
#pragma once

#include <algorithm>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servo/register.hpp"
#include "servo/register_coding.hpp"
#include "servo/signature.hpp"

namespace kestrix {

constexpr std::string_view py_type_name(PyKind k) {
  switch (k) {
    case PyKind::Int: return "int";
    case PyKind::Float: return "float";
    case PyKind::Bool: return "bool";
    case PyKind::Record: return any_type;
  }
  return "";
}

// The stub type of a row's value: for a record, the private type that
// kestrix.pyi declares inside the board's class for what a write accepts.
constexpr std::string_view value_type_name(const RegisterDef& reg, PyKind k) {
  return reg.is_record() ? reg.record->stub_type : py_type_name(k);
}

// The stub type of a scalar field of a record.
constexpr std::string_view field_type_name(WireType t) {
  switch (t) {
    case WireType::F32: return "float";
    case WireType::Bool: return "bool";
    case WireType::U8:
    case WireType::U16:
    case WireType::I16:
    case WireType::U32:
    case WireType::I32:
    case WireType::Record: return "int";
  }
  return "int";
}

struct MethodInfo {
  std::string name;
  std::string doc;            // text signature, "\n--\n\n", then the docstring
  std::vector<Param> params;  // with their stub types
  std::string_view returns;
};

// A method's description from its signature; `value_type` stands in for the
// parameter declared without a stub type.
inline MethodInfo describe(std::string name, Signature sig, std::string_view value_type = {}) {
  std::string doc = text_signature(name, sig.params);
  std::vector<Param> params(sig.params.begin(), sig.params.end());
  for (Param& p : params)
    if (p.type.empty()) p.type = value_type;
  return {std::move(name), std::move(doc), std::move(params), sig.returns};
}

inline MethodInfo describe_core(Core c) {
  return describe(std::string(core_name(c)), core_signature(c));
}

template <class Model, std::size_t R>
MethodInfo describe_accessor(Family f) {
  constexpr const RegisterDef& reg = Model::registers[R];
  MethodInfo m = describe(std::string(family_prefix(f)) + std::string(reg.name),
                          accessor_signature(f), value_type_name(reg, value_kind<Model, R>(f)));
  // Plain reads carry no docstring; every other accessor names its register.
  if (is_write(f) || is_raw(f) || reg.converted()) {
    m.doc += std::string(family_phrase(f)) + " *" + std::string(reg.name) +
             "* (addr: " + std::to_string(reg.addr) + ", type: " + std::string(type_word(reg)) +
             ")";
  }
  return m;
}

template <class Model>
inline constexpr auto layout = make_layout<Model::registers>();

template <class Model, std::size_t I>
MethodInfo describe_method() {
  constexpr MethodRef ref = layout<Model>.methods[I];
  if constexpr (ref.core) {
    return describe_core(ref.core_method);
  } else {
    return describe_accessor<Model, ref.reg>(ref.family);
  }
}

// Every method of a model's class, in block order.
template <class Model>
std::vector<MethodInfo> describe_methods() {
  constexpr std::size_t n = layout<Model>.methods.size();
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<MethodInfo>{describe_method<Model, I>()...};
  }
  (std::make_index_sequence<n>{});
}

// Every record a row of the table holds, nested ones before the records that
// hold them, each once, in table order; `written` keeps only the records of
// writable rows (and theirs).
template <class Model>
std::vector<const RecordDef*> records_of(bool written) {
  std::vector<const RecordDef*> out;
  auto add = [&out](auto& self, const RecordDef* def) -> void {
    if (std::find(out.begin(), out.end(), def) != out.end()) return;
    for (const FieldDef& f : def->fields)
      if (f.record) self(self, f.record);
    out.push_back(def);
  };
  for (const RegisterDef& reg : Model::registers)
    if (reg.record && (!written || reg.writable())) add(add, reg.record);
  return out;
}

// The stub records of a model's classes: its controller class first, then the
// classes of its opaque records (nested ones included), each once.
struct ClassInfo {
  std::string_view name;
  std::string_view doc;
  std::string_view stub_type = {};  // the controller's own class has none
};

template <class Model>
std::vector<ClassInfo> describe_classes() {
  std::vector<ClassInfo> out{{Model::class_name, {}}};
  for (const RecordDef* def : records_of<Model>(false))
    if (def->form == RecordForm::Opaque) out.push_back({def->class_name, def->doc, def->stub_type});
  return out;
}

}  // namespace kestrix
