// A model's register table and the method families generated from it. Plain
// data: this header is shared by the extension and the stub generator.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace kestrix {

// Bool: one byte, written as 1 or 0, read as true when it is not 0.
// Record: several fields in one register (PID gains, per-motor values,
// 3-vectors); the row's RecordDef says which, and its length is theirs.
enum class WireType : std::uint8_t { U8, U16, I16, U32, I32, F32, Bool, Record };

// The width of a scalar; a record's width is its row's.
constexpr std::size_t width(WireType t) {
  switch (t) {
    case WireType::U8:
    case WireType::Bool: return 1;
    case WireType::U16:
    case WireType::I16: return 2;
    case WireType::U32:
    case WireType::I32:
    case WireType::F32: return 4;
    case WireType::Record: return 0;
  }
  return 0;
}

constexpr std::string_view type_word(WireType t) {
  switch (t) {
    case WireType::U8: return "u8";
    case WireType::U16: return "u16";
    case WireType::I16: return "i16";
    case WireType::U32: return "u32";
    case WireType::I32: return "i32";
    case WireType::F32: return "f32";
    case WireType::Bool: return "bool";
    case WireType::Record: return "";
  }
  return "";
}

constexpr std::int64_t min_value(WireType t) {
  switch (t) {
    case WireType::I16: return INT16_MIN;
    case WireType::I32: return INT32_MIN;
    case WireType::U8:
    case WireType::U16:
    case WireType::U32:
    case WireType::F32:
    case WireType::Bool:
    case WireType::Record: return 0;
  }
  return 0;
}

constexpr std::int64_t max_value(WireType t) {
  switch (t) {
    case WireType::U8: return UINT8_MAX;
    case WireType::U16: return UINT16_MAX;
    case WireType::I16: return INT16_MAX;
    case WireType::U32: return UINT32_MAX;
    case WireType::I32: return INT32_MAX;
    case WireType::F32: return UINT32_MAX;
    case WireType::Bool: return 1;
    case WireType::Record: return 0;
  }
  return 0;
}

// The integer a register's little-endian bytes encode.
constexpr std::int64_t decode_wire(WireType t, std::span<const std::uint8_t> b) {
  std::uint64_t u = 0;
  for (std::size_t i = 0; i < b.size(); ++i) u |= std::uint64_t{b[i]} << (8 * i);
  switch (t) {
    case WireType::I16: return static_cast<std::int16_t>(u);
    case WireType::I32: return static_cast<std::int32_t>(u);
    case WireType::U8:
    case WireType::U16:
    case WireType::U32:
    case WireType::F32:
    case WireType::Bool:
    case WireType::Record: return static_cast<std::int64_t>(u);
  }
  return static_cast<std::int64_t>(u);
}

enum class Conversion : std::uint8_t {
  Plain,
  Radians,
  Flag,
  SignMagnitude,
  SignBit11,
  Mask12,
  ByteSwapped,
  PercentTenths,
};

enum class Access : std::uint8_t { ReadOnly, ReadWrite, WriteOnly };

struct RecordDef;

// One field of a record, little-endian on the wire, in declaration order: a
// scalar, or (type Record) a record of its own, whose bytes it holds whole.
struct FieldDef {
  std::string_view name;
  WireType type;
  const RecordDef* record = nullptr;  // for WireType::Record only
};

// How a record crosses to Python.
enum class RecordForm : std::uint8_t {
  // An object of a class of the board's own, named after the record and
  // created on first use; Python can neither build one nor see its fields,
  // only pass what a read returned back to a write.
  Opaque,
  // A new dict keyed by the field names, in field order; never written.
  Dict,
  // Read as such a dict; written from any object that has the fields as
  // attributes (a dict has keys, not attributes, and is refused).
  DictReadAttributesWritten,
};

// One record, three names: the class (and the "failed to extract field
// {class}.{field}" refusals) knows it as class_name, docstrings print
// doc_word ("MotorValue::<Pid>"), and kestrix.pyi declares what a write
// accepts under stub_type, a private name inside the board's class, since
// the module itself has no such attribute.
struct RecordDef {
  std::string_view class_name;
  std::string_view doc_word;
  std::string_view stub_type;
  RecordForm form;
  std::span<const FieldDef> fields;
  std::string_view doc = {};  // an opaque record's class docstring

  constexpr std::size_t width() const;
  constexpr bool writable() const { return form != RecordForm::Dict; }
};

constexpr std::size_t width(const FieldDef& f) {
  return f.type == WireType::Record ? f.record->width() : width(f.type);
}

constexpr std::size_t RecordDef::width() const {
  std::size_t n = 0;
  for (const FieldDef& f : fields) n += kestrix::width(f);
  return n;
}

// Where field i starts in the record's bytes.
constexpr std::size_t field_offset(const RecordDef& def, std::size_t i) {
  std::size_t n = 0;
  for (std::size_t k = 0; k < i; ++k) n += width(def.fields[k]);
  return n;
}

// A record has fields; a field names a record exactly when its type is
// Record, and that record is sound too; a record that can be written has
// only fields that can be written, and a stub type to declare it by.
constexpr bool record_is_consistent(const RecordDef& def) {
  if (def.fields.empty()) return false;
  if (def.writable() && def.stub_type.empty()) return false;
  for (const FieldDef& f : def.fields) {
    if ((f.type == WireType::Record) != (f.record != nullptr)) return false;
    if (f.record && (!record_is_consistent(*f.record) || (def.writable() && !f.record->writable())))
      return false;
  }
  return true;
}

struct RegisterDef {
  std::string_view name;
  std::uint16_t addr;
  std::uint8_t length;
  WireType type;
  Conversion conversion;
  Access access;
  const RecordDef* record = nullptr;  // for WireType::Record only

  constexpr bool readable() const { return access != Access::WriteOnly; }
  constexpr bool writable() const { return access != Access::ReadOnly; }
  constexpr bool converted() const { return conversion != Conversion::Plain; }
  constexpr bool is_record() const { return type == WireType::Record; }
};

// The type word of a row's docstrings: its record's or its scalar type's.
constexpr std::string_view type_word(const RegisterDef& r) {
  return r.is_record() ? r.record->doc_word : type_word(r.type);
}

// A row's length is its type's width, a record row names a sound record and
// no other row does, records take no conversion, and a row that can be
// written has a record that can be.
constexpr bool row_is_consistent(const RegisterDef& r) {
  if (!r.is_record()) return !r.record && r.length == width(r.type);
  return r.record && !r.converted() && record_is_consistent(*r.record) &&
         r.length == r.record->width() && (!r.writable() || r.record->writable());
}

// Accessor families. The converting accessors of a converted register take the
// plain names; their raw twins insert "raw_" after the verb.
enum class Family : std::uint8_t {
  Read,
  SyncRead,
  Write,
  SyncWrite,
  ReadRaw,
  SyncReadRaw,
  WriteRaw,
  SyncWriteRaw,
};

constexpr bool is_sync(Family f) {
  return f == Family::SyncRead || f == Family::SyncWrite || f == Family::SyncReadRaw ||
         f == Family::SyncWriteRaw;
}
constexpr bool is_write(Family f) {
  return f == Family::Write || f == Family::SyncWrite || f == Family::WriteRaw ||
         f == Family::SyncWriteRaw;
}
constexpr bool is_raw(Family f) {
  return f == Family::ReadRaw || f == Family::SyncReadRaw || f == Family::WriteRaw ||
         f == Family::SyncWriteRaw;
}

constexpr std::string_view family_prefix(Family f) {
  switch (f) {
    case Family::Read: return "read_";
    case Family::SyncRead: return "sync_read_";
    case Family::Write: return "write_";
    case Family::SyncWrite: return "sync_write_";
    case Family::ReadRaw: return "read_raw_";
    case Family::SyncReadRaw: return "sync_read_raw_";
    case Family::WriteRaw: return "write_raw_";
    case Family::SyncWriteRaw: return "sync_write_raw_";
  }
  return "";
}

constexpr std::string_view family_phrase(Family f) {
  switch (f) {
    case Family::Read: return "Read register";
    case Family::SyncRead: return "Sync read register";
    case Family::Write: return "Write register";
    case Family::SyncWrite: return "Sync write register";
    case Family::ReadRaw: return "Read raw register";
    case Family::SyncReadRaw: return "Sync read raw register";
    case Family::WriteRaw: return "Write raw register";
    case Family::SyncWriteRaw: return "Sync write raw register";
  }
  return "";
}

// The methods every controller has besides its register accessors, in the
// order of their block.
enum class Core : std::uint8_t {
  ReadRawData,
  WriteRawData,
  SyncReadRawData,
  SyncWriteRawData,
  Ping,
  Reboot,
  FactoryReset,
};
inline constexpr std::size_t core_count = 7;

struct MethodRef {
  bool core = false;
  Core core_method = Core::Ping;
  Family family = Family::Read;
  std::uint16_t reg = 0;
};

// Methods in block order: the core block, then for each register its blocks
// ({read}, {sync_read}, {sync_write, write} for a plain register; {sync_read_raw,
// sync_read, read_raw, read} and {sync_write_raw, sync_write, write_raw, write}
// for a converted one).
template <std::size_t Methods, std::size_t Blocks>
struct ClassLayout {
  std::array<MethodRef, Methods> methods{};
  std::array<std::uint16_t, Blocks> block_sizes{};
};

template <typename Visit>
constexpr void for_each_block(std::span<const RegisterDef> table, Visit&& visit) {
  {
    MethodRef core[core_count];
    for (std::size_t i = 0; i < core_count; ++i) core[i] = {true, static_cast<Core>(i)};
    visit(std::span<const MethodRef>(core, core_count));
  }
  for (std::uint16_t r = 0; r < table.size(); ++r) {
    const RegisterDef& reg = table[r];
    auto m = [r](Family f) { return MethodRef{false, Core::Ping, f, r}; };
    if (!reg.converted()) {
      if (reg.readable()) {
        MethodRef a[] = {m(Family::Read)};
        visit(std::span<const MethodRef>(a));
        MethodRef b[] = {m(Family::SyncRead)};
        visit(std::span<const MethodRef>(b));
      }
      if (reg.writable()) {
        MethodRef c[] = {m(Family::SyncWrite), m(Family::Write)};
        visit(std::span<const MethodRef>(c));
      }
    } else {
      if (reg.readable()) {
        MethodRef a[] = {m(Family::SyncReadRaw), m(Family::SyncRead), m(Family::ReadRaw),
                         m(Family::Read)};
        visit(std::span<const MethodRef>(a));
      }
      if (reg.writable()) {
        MethodRef b[] = {m(Family::SyncWriteRaw), m(Family::SyncWrite), m(Family::WriteRaw),
                         m(Family::Write)};
        visit(std::span<const MethodRef>(b));
      }
    }
  }
}

template <const auto& Table>
consteval auto make_layout() {
  static_assert(
      [] {
        for (const RegisterDef& r : Table)
          if (!row_is_consistent(r)) return false;
        return true;
      }(),
      "a register row disagrees with its type's width or record");
  constexpr auto counts = [] {
    std::size_t methods = 0, blocks = 0;
    for_each_block(std::span<const RegisterDef>(Table), [&](std::span<const MethodRef> b) {
      methods += b.size();
      ++blocks;
    });
    return std::array<std::size_t, 2>{methods, blocks};
  }();
  ClassLayout<counts[0], counts[1]> layout;
  std::size_t m = 0, blk = 0;
  for_each_block(std::span<const RegisterDef>(Table), [&](std::span<const MethodRef> b) {
    for (const MethodRef& ref : b) layout.methods[m++] = ref;
    layout.block_sizes[blk++] = static_cast<std::uint16_t>(b.size());
  });
  return layout;
}

// One table made of several, rows in the order given: a model whose table is
// another's with rows added says so instead of copying the rows.
template <std::size_t... N>
constexpr auto join_tables(const RegisterDef (&... tables)[N]) {
  std::array<RegisterDef, (N + ...)> joined{};
  std::size_t i = 0;
  ((std::ranges::copy(tables, joined.begin() + static_cast<std::ptrdiff_t>(i)), i += N), ...);
  return joined;
}

// The words a model's register table is written in; each model header says
// `using namespace table_terms;` inside its own namespace.
namespace table_terms {
using enum WireType;
using enum Access;
using enum RecordForm;
using C = Conversion;
}  // namespace table_terms

}  // namespace kestrix
