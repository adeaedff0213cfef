// What each generated method is called, its text signature, docstring and stub
// types. Shared by the extension (method table) and the stub generator
// (kestrix.pyi), so both always agree.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "servo/codecs.hpp"
#include "servo/register.hpp"

namespace kestrix {

inline constexpr std::string_view any_type = "typing.Any";
inline constexpr std::string_view none_type = "None";

constexpr std::string_view py_type_name(PyKind k) {
  switch (k) {
    case PyKind::Int: return "int";
    case PyKind::Float: return "float";
    case PyKind::Bool: return "bool";
    case PyKind::Record: return any_type;
  }
  return "";
}

// The stub type of a row's value. An opaque record's class is no attribute of
// the module; the stub declares it inside its board's class, where the board's
// method signatures find it by its own name.
constexpr std::string_view value_type_name(const RegisterDef& reg, PyKind k) {
  if (!reg.is_record()) return py_type_name(k);
  return reg.record->form == RecordForm::Dict ? "dict" : reg.record->name;
}

struct StubParam {
  std::string_view name;
  std::string_view type;
  std::string_view default_text = {};
};

struct MethodInfo {
  std::string name;
  std::string doc;  // text signature, "\n--\n\n", then the docstring
  std::vector<StubParam> params;
  std::string_view returns;
};

inline MethodInfo describe_core(Core c) {
  auto info = [](std::string name, std::string_view params, std::vector<StubParam> stub,
                 std::string_view ret) {
    std::string doc = name + "(" + std::string(params) + ")\n--\n\n";
    return MethodInfo{std::move(name), std::move(doc), std::move(stub), ret};
  };
  switch (c) {
    case Core::ReadRawData:
      return info("read_raw_data", "$self, id, addr, length",
                  {{"id", "int"}, {"addr", "int"}, {"length", "int"}}, any_type);
    case Core::WriteRawData:
      return info("write_raw_data", "$self, id, addr, data",
                  {{"id", "int"}, {"addr", "int"}, {"data", "list"}}, none_type);
    case Core::SyncReadRawData:
      return info("sync_read_raw_data", "$self, ids, addr, length",
                  {{"ids", "list"}, {"addr", "int"}, {"length", "int"}}, any_type);
    case Core::SyncWriteRawData:
      return info("sync_write_raw_data", "$self, ids, addr, data",
                  {{"ids", "list"}, {"addr", "int"}, {"data", "list"}}, none_type);
    case Core::Ping: return info("ping", "$self, id", {{"id", "int"}}, "bool");
    case Core::Reboot: return info("reboot", "$self, id", {{"id", "int"}}, "bool");
    case Core::FactoryReset:
      return info("factory_reset", "$self, id, conserve_id_only=True, conserve_id_and_baudrate=True",
                  {{"id", "int"},
                   {"conserve_id_only", "bool", "True"},
                   {"conserve_id_and_baudrate", "bool", "True"}},
                  none_type);
  }
  return {};
}

// The Python kind of the `value` a write accessor takes.
template <class Model, std::size_t R>
constexpr PyKind value_kind(Family f) {
  constexpr const RegisterDef& reg = Model::registers[R];
  if (reg.is_record()) return PyKind::Record;
  if (is_raw(f)) return PyKind::Int;
  if constexpr (reg.converted()) {
    return RegisterCodec<Model, R>::kind;
  } else {
    return reg.type == WireType::F32 ? PyKind::Float : PyKind::Int;
  }
}

template <class Model, std::size_t R>
MethodInfo describe_accessor(Family f) {
  constexpr const RegisterDef& reg = Model::registers[R];
  MethodInfo m;
  m.name = std::string(family_prefix(f)) + std::string(reg.name);
  const bool write = is_write(f);
  const bool sync = is_sync(f);
  m.doc = m.name + (sync ? (write ? "($self, ids, values)" : "($self, ids)")
                         : (write ? "($self, id, value)" : "($self, id)")) +
          "\n--\n\n";
  // Plain reads carry no docstring; every other accessor names its register.
  if (write || is_raw(f) || reg.converted()) {
    m.doc += std::string(family_phrase(f)) + " *" + std::string(reg.name) + "* (addr: " +
             std::to_string(reg.addr) + ", type: " + std::string(type_word(reg)) + ")";
  }
  const std::string_view value_type = value_type_name(reg, value_kind<Model, R>(f));
  if (sync)
    m.params = write ? std::vector<StubParam>{{"ids", "list"}, {"values", "list"}}
                     : std::vector<StubParam>{{"ids", "list"}};
  else
    m.params = write ? std::vector<StubParam>{{"id", "int"}, {"value", value_type}}
                     : std::vector<StubParam>{{"id", "int"}};
  m.returns = write ? none_type : any_type;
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
  }(std::make_index_sequence<n>{});
}

// The stub records of a model's classes: its controller class first, then the
// classes of its opaque records, each once, in table order.
struct ClassInfo {
  std::string_view name;
  std::string_view doc;
};

template <class Model>
std::vector<ClassInfo> describe_classes() {
  std::vector<const RecordDef*> seen;
  std::vector<ClassInfo> out{{Model::class_name, {}}};
  for (const RegisterDef& reg : Model::registers) {
    if (!reg.record || reg.record->form != RecordForm::Opaque) continue;
    if (std::find(seen.begin(), seen.end(), reg.record) != seen.end()) continue;
    seen.push_back(reg.record);
    out.push_back({reg.record->name, reg.record->doc});
  }
  return out;
}

}  // namespace kestrix
