// The Python signature of each method of a controller class (parameter
// names, stub types, defaults), declared once: the binding layer parses the
// arguments of a call from these declarations, and the text signatures and
// stub records are written from them. An accessor's name comes from its row,
// and the stub type of its `value` from the row's value.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "servo/register.hpp"

namespace kestrix {

inline constexpr std::string_view any_type = "typing.Any";
inline constexpr std::string_view none_type = "None";

// One parameter of a method, declared once: the binding's argument parser
// takes its name and default from here, and the text signature and the stub
// record are written from the same declaration.
struct Param {
  const char* name;       // NUL-terminated: the parser compares keywords with it
  std::string_view type;  // the stub type; empty in a declaration for the row's value type
  std::string_view default_text = {};  // a Python literal (True, False or None); empty if required
};

// A method's parameters and its stub return type.
struct Signature {
  std::span<const Param> params;
  std::string_view returns;
};

constexpr std::size_t required_count(std::span<const Param> params) {
  std::size_t n = 0;
  while (n < params.size() && params[n].default_text.empty()) ++n;
  return n;
}

// Required parameters come first, and a default is a literal the binding can
// give without building an object.
constexpr bool well_formed(std::span<const Param> params) {
  for (std::size_t i = required_count(params); i < params.size(); ++i) {
    const std::string_view d = params[i].default_text;
    if (d != "True" && d != "False" && d != "None") return false;
  }
  return true;
}

namespace signatures {
inline constexpr Param read_raw_data[] = {{"id", "int"}, {"addr", "int"}, {"length", "int"}};
inline constexpr Param write_raw_data[] = {{"id", "int"}, {"addr", "int"}, {"data", "list"}};
inline constexpr Param sync_read_raw_data[] = {{"ids", "list"}, {"addr", "int"}, {"length", "int"}};
inline constexpr Param sync_write_raw_data[] = {{"ids", "list"}, {"addr", "int"}, {"data", "list"}};
inline constexpr Param ping[] = {{"id", "int"}};  // reboot's too
inline constexpr Param factory_reset[] = {{"id", "int"},
                                          {"conserve_id_only", "bool", "True"},
                                          {"conserve_id_and_baudrate", "bool", "True"}};
inline constexpr Param read[] = {{"id", "int"}};
inline constexpr Param sync_read[] = {{"ids", "list"}};
inline constexpr Param write[] = {{"id", "int"}, {"value", ""}};
inline constexpr Param sync_write[] = {{"ids", "list"}, {"values", "list"}};
inline constexpr Param constructor[] = {
    {"serial_port", "str"}, {"baudrate", "int"}, {"timeout", "float"}};
}  // namespace signatures

constexpr std::string_view core_name(Core c) {
  switch (c) {
    case Core::ReadRawData: return "read_raw_data";
    case Core::WriteRawData: return "write_raw_data";
    case Core::SyncReadRawData: return "sync_read_raw_data";
    case Core::SyncWriteRawData: return "sync_write_raw_data";
    case Core::Ping: return "ping";
    case Core::Reboot: return "reboot";
    case Core::FactoryReset: return "factory_reset";
  }
  return "";
}

constexpr Signature core_signature(Core c) {
  namespace s = signatures;
  switch (c) {
    case Core::ReadRawData: return {s::read_raw_data, any_type};
    case Core::WriteRawData: return {s::write_raw_data, none_type};
    case Core::SyncReadRawData: return {s::sync_read_raw_data, any_type};
    case Core::SyncWriteRawData: return {s::sync_write_raw_data, none_type};
    case Core::Ping: return {s::ping, "bool"};
    case Core::Reboot: return {s::ping, "bool"};
    case Core::FactoryReset: return {s::factory_reset, none_type};
  }
  return {};
}

constexpr Signature accessor_signature(Family f) {
  namespace s = signatures;
  switch (f) {
    case Family::Read:
    case Family::ReadRaw: return {s::read, any_type};
    case Family::SyncRead:
    case Family::SyncReadRaw: return {s::sync_read, any_type};
    case Family::Write:
    case Family::WriteRaw: return {s::write, none_type};
    case Family::SyncWrite:
    case Family::SyncWriteRaw: return {s::sync_write, none_type};
  }
  return {};
}

static_assert([] {
  for (std::size_t c = 0; c < core_count; ++c)
    if (!well_formed(core_signature(static_cast<Core>(c)).params)) return false;
  for (Family f : {Family::Read, Family::SyncRead, Family::Write, Family::SyncWrite})
    if (!well_formed(accessor_signature(f).params)) return false;
  return well_formed(signatures::constructor);
}());

// "name($self, a, b=True)\n--\n\n": the text signature the interpreter reads
// from the start of a docstring. A constructor's has no $self.
inline std::string text_signature(std::string_view name, std::span<const Param> params,
                                  bool method = true) {
  std::string s(name);
  s += method ? "($self" : "(";
  for (std::size_t i = 0; i < params.size(); ++i) {
    if (method || i > 0) s += ", ";
    s += params[i].name;
    if (!params[i].default_text.empty()) s.append("=").append(params[i].default_text);
  }
  return s + ")\n--\n\n";
}

}  // namespace kestrix
