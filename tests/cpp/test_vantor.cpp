// The 2d FOC board's table and the record machinery behind its structured
// registers: record bytes in and out bit for bit, single-precision narrowing,
// the rows' consistency, and the methods and docstrings generated from them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "servo/conversion.hpp"
#include "servo/dynamixel/xl330.hpp"
#include "servo/method_table.hpp"
#include "servo/record.hpp"
#include "servo/vantor/vantor2d_foc.hpp"
#include "table_counts.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;

namespace {

// Finds a row of the 2d FOC table by a linear scan and returns the first row whose name matches. A
// name that is not in the table throws invalid_argument. Google Test catches that and fails the
// test that asked, so a misspelt name shows up as a failure rather than a crash.
const RegisterDef& reg(std::string_view name) {
  for (const RegisterDef& r : vantor2d_foc::registers)
    if (r.name == name) return r;
  throw std::invalid_argument("no such register");
}

// ---------------------------------------------------------------------------
// Records on the wire

TEST(Record, PidBytesComeBackUnchanged) {
  // A signalling NaN, a negative quiet NaN with a payload, a negative zero;
  // then the plain gains 1.0, 0.5, 0.25.
  for (const char* text :
       {"01 00 80 7F 45 23 C1 FF 00 00 00 80", "00 00 80 3F 00 00 00 3F 00 00 80 3E"}) {
    // Tags any failure in this iteration with the hex text, so the report shows which of the two
    // rows went wrong.
    SCOPED_TRACE(text);
    const auto wire = bytes(text);
    // The buffer is sized by pid.width(), 12 bytes. Because the expected text is the input itself,
    // any change to a NaN's payload or sign, or to the sign of zero, between decode and encode
    // fails the test.
    RecordBytes<vantor2d_foc::pid.width()> v{};
    decode_record(wire, v);
    // encode_record writes through a raw pointer, so this buffer has to be at least the record's
    // 12 bytes.
    std::vector<std::uint8_t> out(12);
    encode_record(v, out.data());
    EXPECT_EQ(hex(out), text);
  }
}

TEST(Record, FieldsAreLittleEndianInDeclarationOrder) {
  // Three four-byte fields, each read low byte first: 00 00 80 3F is 0x3F800000, 00 00 00 3F is
  // 0x3F000000, and CD CC 1C 41 is 0x411CCCCD.
  const auto wire = bytes("00 00 80 3F 00 00 00 3F CD CC 1C 41");
  const RecordDef& vec = vantor2d_foc::vec3d;
  // field_offset gives the field's start within the record, and field_int returns an F32 field's
  // raw bits as an integer. The checks below therefore compare exact bit patterns, not float
  // values.
  auto field = [&](std::size_t i) { return field_int(WireType::F32, &wire[field_offset(vec, i)]); };
  EXPECT_EQ(field(0), 0x3F800000);
  EXPECT_EQ(field(1), 0x3F000000);
  EXPECT_EQ(field(2), 0x411CCCCD);
  // 0x411CCCCD is the single-precision value nearest 9.8, which is 9.800000190734863 when written
  // out as a double.
  EXPECT_EQ(conversion::f32_from_bits(static_cast<std::uint32_t>(field(2))), 9.800000190734863f);
}

// Other boards' records mix widths; the machinery must not assume four-byte
// fields.
constexpr FieldDef mixed_fields[] = {
    {"a", WireType::U8}, {"b", WireType::I16}, {"c", WireType::I32}, {"d", WireType::U16}};
// The form is Dict and there is no stub type. The widths are 1 + 2 + 4 + 2 = 9 bytes.
constexpr RecordDef mixed{"Mixed", "Mixed", {}, RecordForm::Dict, mixed_fields};

TEST(Record, FieldsOfMixedWidths) {
  // These are checked at compile time. Each offset is the running sum of the widths before it (1,
  // 3, 7), so no padding or alignment is inserted.
  static_assert(mixed.width() == 9);
  static_assert(field_offset(mixed, 1) == 1 && field_offset(mixed, 2) == 3 &&
                field_offset(mixed, 3) == 7);
  // Tracing the bytes: FF is u8 255; FE FF is i16 0xFFFE, which is -2; 00 00 00 80 is i32
  // 0x80000000, which is INT32_MIN; 34 12 is u16 0x1234.
  const auto wire = bytes("FF FE FF 00 00 00 80 34 12");
  auto field = [&](std::size_t i) {
    return field_int(mixed.fields[i].type, &wire[field_offset(mixed, i)]);
  };
  EXPECT_EQ(field(0), 255);
  EXPECT_EQ(field(1), -2);
  EXPECT_EQ(field(2), INT32_MIN);
  EXPECT_EQ(field(3), 0x1234);
  // Re-encoding each value at its offset and width must rebuild the wire exactly. That includes
  // the sign-extended -2 and INT32_MIN, which have to be cut back to two and four bytes.
  std::vector<std::uint8_t> out(9);
  for (std::size_t i = 0; i < 4; ++i)
    conversion::encode_value(field(i), width(mixed.fields[i]), &out[field_offset(mixed, i)]);
  EXPECT_EQ(out, wire);
}

// ---------------------------------------------------------------------------
// Narrowing to single precision

std::uint32_t narrowed(double v) { return conversion::f32_bits(conversion::narrow_f32(v)); }

TEST(NarrowF32, NearestTiesToEven) {
  struct Case {
    double value;
    std::uint32_t bits;
  };
  // Worked tie: 1 + 2^-24 lies exactly halfway between 1.0 (0x3F800000) and the next single,
  // 0x3F800001. It goes to the even mantissa, 0x3F800000. 1 + 3·2^-24 lies halfway between …01 and
  // …02 and goes to …02. Past the largest finite single, a value at or beyond the halfway point
  // becomes infinity rather than being clamped. NaNs keep their sign.
  const Case cases[] = {
      {0.1, 0x3DCCCCCD},
      {1.0 + 0x1p-24, 0x3F800000},            // a tie, down to even
      {1.0 + 3 * 0x1p-24, 0x3F800002},        // a tie, up to even
      {1.0 + 0x1p-24 + 0x1p-50, 0x3F800001},  // just past the tie
      {0x1p-150, 0x00000000},                 // half the smallest subnormal: to zero
      {3 * 0x1p-150, 0x00000002},             // a subnormal tie, up to even
      {-1e-46, 0x80000000},
      {-0.0, 0x80000000},
      {3.4028235e38, 0x7F7FFFFF},
      {0x1.fffffefffffffp+127, 0x7F7FFFFF},  // just below halfway past the largest single
      {0x1.ffffffp+127, 0x7F800000},         // halfway: the tie goes to infinity
      {1e39, 0x7F800000},
      {-1e39, 0xFF800000},
      {INFINITY, 0x7F800000},
      {-INFINITY, 0xFF800000},
      {std::nan(""), 0x7FC00000},
      {-std::nan(""), 0xFFC00000},
  };
  for (const Case& c : cases) {
    // The trace prints the double being narrowed, so a failing case can be found among the
    // seventeen.
    SCOPED_TRACE(c.value);
    EXPECT_EQ(narrowed(c.value), c.bits);
  }
}

// ---------------------------------------------------------------------------
// The table

TEST(Vantor2dFocTable, Counts) {
  // count_rows tallies the rows by type word, by access and by whether they are converted.
  const kestrix_test::TableCounts n = kestrix_test::count_rows(vantor2d_foc::registers);
  EXPECT_EQ(std::size(vantor2d_foc::registers), 50u);
  // Both tallies account for all 50 rows: 40 + 5 + 1 + 2 + 2 by type and 23 + 26 + 1 by access.
  EXPECT_EQ(n.types, (std::map<std::string, int>{
                         {"f32", 40}, {"u8", 5}, {"u16", 1}, {"Pid", 2}, {"Vec3d", 2}}));
  EXPECT_EQ(n.read_write, 23);
  EXPECT_EQ(n.read_only, 26);
  EXPECT_EQ(n.write_only, 1);
  EXPECT_EQ(n.converted, 0);
}

TEST(Vantor2dFocTable, RecordRows) {
  // The rows share one RecordDef per shape, compared by address. Both PID rows point at the same
  // pid definition, and both IMU rows at vec3d.
  EXPECT_EQ(reg("velocity_pid").record, &vantor2d_foc::pid);
  EXPECT_EQ(reg("angle_pid").record, &vantor2d_foc::pid);
  EXPECT_EQ(reg("imu_acc").record, &vantor2d_foc::vec3d);
  EXPECT_EQ(reg("imu_gyro").record, &vantor2d_foc::vec3d);
  // These 12 bytes are the width the round-trip test above decodes.
  EXPECT_EQ(vantor2d_foc::pid.width(), 12u);
  EXPECT_EQ(vantor2d_foc::pid.doc, "Wrapper for PID gains.");
  // With n.write_only at 1, this is the table's only write-only row.
  EXPECT_EQ(reg("system_check").access, Access::WriteOnly);
}

TEST(Vantor2dFocTable, InconsistentRowsAreCaught) {
  // Each row breaks one rule. The length is 11 against pid's 12. A Record type has no definition.
  // A scalar carries a definition. A record has a conversion other than Plain. An F32 row is only
  // 2 bytes long. Since row_is_consistent runs under static_assert, a wrong verdict stops the
  // build.
  constexpr RegisterDef wide_record{
      "x", 0, 11, WireType::Record, Conversion::Plain, Access::ReadOnly, &vantor2d_foc::pid};
  constexpr RegisterDef record_without_def{
      "x", 0, 12, WireType::Record, Conversion::Plain, Access::ReadOnly};
  constexpr RegisterDef scalar_with_def{
      "x", 0, 4, WireType::F32, Conversion::Plain, Access::ReadOnly, &vantor2d_foc::pid};
  constexpr RegisterDef converted_record{
      "x", 0, 12, WireType::Record, Conversion::Radians, Access::ReadOnly, &vantor2d_foc::pid};
  constexpr RegisterDef short_scalar{"x", 0, 2, WireType::F32, Conversion::Plain, Access::ReadOnly};
  static_assert(!row_is_consistent(wide_record));
  static_assert(!row_is_consistent(record_without_def));
  static_assert(!row_is_consistent(scalar_with_def));
  static_assert(!row_is_consistent(converted_record));
  static_assert(!row_is_consistent(short_scalar));
}

// ---------------------------------------------------------------------------
// Generated methods

TEST(Vantor2dFocMethods, LayoutAndDescriptions) {
  // The terms match the table: 49 readable rows (50 less the write-only one) and 24 writable rows
  // (23 read-write plus 1 write-only). The method count works out as 2 × 49 + 2 × 24 + 7 = 153.
  EXPECT_EQ(layout<Vantor2dFoc>.block_sizes.size(), 1u + 49 + 49 + 24);
  EXPECT_EQ(layout<Vantor2dFoc>.methods.size(), 153u);
  std::map<std::string, MethodInfo> by_name;
  for (MethodInfo& m : describe_methods<Vantor2dFoc>()) by_name[m.name] = m;
  // The map keeps one entry per name, so a size of 153 shows that no two described methods share a
  // name.
  ASSERT_EQ(by_name.size(), 153u);
  // The write-only system_check gets no read, and the read-only imu_acc gets no write.
  EXPECT_EQ(by_name.count("read_system_check"), 0u);
  EXPECT_EQ(by_name.count("write_imu_acc"), 0u);

  const MethodInfo& write_pid = by_name.at("write_velocity_pid");
  // The docstring is a signature line, a "--" line and a blank line, then the description with the
  // address and type word. CPython reads this as a text signature.
  EXPECT_EQ(write_pid.doc,
            "write_velocity_pid($self, id, value)\n--\n\n"
            "Write register *velocity_pid* (addr: 18, type: Pid)");
  ASSERT_EQ(write_pid.params.size(), 2u);
  // params[1] is the value. A record write takes the record's stub type, while a sync write takes
  // a list.
  EXPECT_EQ(write_pid.params[1].type, "_Pid");
  EXPECT_EQ(by_name.at("sync_write_velocity_pid").params[1].type, "list");
  EXPECT_EQ(by_name.at("sync_write_angle_p_gain").doc,
            "sync_write_angle_p_gain($self, ids, values)\n--\n\n"
            "Sync write register *angle_p_gain* (addr: 38, type: f32)");
  EXPECT_EQ(by_name.at("write_voltage_limit").params[1].type, "float");
  EXPECT_EQ(by_name.at("write_system_check").params[1].type, "int");
  // A read's docstring carries only the signature, and a read of a record row is typed to return
  // typing.Any.
  EXPECT_EQ(by_name.at("read_imu_acc").doc, "read_imu_acc($self, id)\n--\n\n");
  EXPECT_EQ(by_name.at("read_imu_acc").returns, "typing.Any");
}

TEST(Vantor2dFocMethods, ClassRecords) {
  // Entry 0 is the controller with an empty doc, followed by the records that get a class. Only
  // Pid does here, not Vec3d, and Xl330 has no record classes at all.
  const auto classes = describe_classes<Vantor2dFoc>();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].name, "Vantor2dFocPyController");
  EXPECT_EQ(classes[0].doc, "");
  EXPECT_EQ(classes[1].name, "Pid");
  EXPECT_EQ(classes[1].doc, "Wrapper for PID gains.");
  EXPECT_EQ(classes[1].stub_type, "_Pid");
  const auto xl330 = describe_classes<Xl330>();
  ASSERT_EQ(xl330.size(), 1u);
  EXPECT_EQ(xl330[0].name, "Xl330PyController");
}

}  // namespace
