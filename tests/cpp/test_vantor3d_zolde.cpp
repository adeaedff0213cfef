// The 3d zolde board's table and the records that nest: per-motor values of
// opaque gain words, the full state around a per-motor value, their widths
// and offsets, the rows' consistency, and what the docstrings and the stub
// are told about them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "servo/method_table.hpp"
#include "servo/record.hpp"
#include "servo/vantor/vantor2d_foc.hpp"
#include "servo/vantor/vantor3d_zolde.hpp"
#include "table_counts.hpp"

using namespace kestrix;
namespace board = vantor3d_zolde;
using records = board::records;

namespace {

TEST(NestedRecord, WidthsAndOffsets) {
  // Here pid is 4 bytes, and motor_pid is three of them at offsets 0, 4 and 8. The i16 record is 3
  // × 2 bytes and the bool and u8 records are 3 × 1. The 12-byte full_state has its first field
  // alone taking all 12 bytes, so width() counts a nested record's full width.
  static_assert(records::pid.width() == 4);
  static_assert(records::motor_pid.width() == 12);
  static_assert(field_offset(records::motor_pid, 1) == 4 &&
                field_offset(records::motor_pid, 2) == 8);
  static_assert(records::motor_i16.width() == 6 && field_offset(records::motor_i16, 2) == 4);
  static_assert(records::motor_bool.width() == 3 && records::motor_u8.width() == 3);
  static_assert(records::full_state.width() == 12);
  EXPECT_EQ(width(records::full_state.fields[0]), 12u);
}

TEST(NestedRecord, FieldsOfTheRecordInside) {
  // The middle motor's second gain word is bytes 6 and 7 of the register.
  const auto wire = kestrix_test::bytes("01 02 03 04 05 06 07 08 09 0A 0B 0C");
  // The middle motor starts at byte 4, and pid's field 1 lies 2 bytes into it. Bytes 6 and 7, 07
  // 08, read low byte first as 0x0807.
  const std::size_t middle = field_offset(records::motor_pid, 1);
  const RecordDef& pid = *records::motor_pid.fields[1].record;
  EXPECT_EQ(field_int(WireType::U16, &wire[middle + field_offset(pid, 1)]), 0x0807);
  // Byte 2 is 0x03, and field_int returns that raw byte rather than 1.
  EXPECT_EQ(field_int(WireType::Bool, &wire[2]), 3);  // any byte but 0 is true
}

TEST(NestedRecord, ConsistencyIsCheckedAllTheWayDown) {
  // The real records pass. Each built record below breaks one rule, and the last ones show that
  // the check descends into nested records.
  static_assert(record_is_consistent(records::motor_pid) &&
                record_is_consistent(records::full_state));
  // static constexpr gives these arrays static storage, so their addresses can be used inside the
  // constant-expression RecordDefs built from them.
  static constexpr FieldDef record_without_def[] = {{"a", WireType::Record}};
  static constexpr FieldDef scalar_with_def[] = {{"a", WireType::U8, &records::pid}};
  static constexpr FieldDef holds_a_dict[] = {{"a", WireType::Record, &records::motor_u8}};
  static constexpr RecordDef bad_inside{"X", "X", {}, RecordForm::Dict, record_without_def};
  static constexpr FieldDef holds_bad_inside[] = {{"a", WireType::Record, &bad_inside}};
  // The rejected cases are a Record field without a definition and a U8 field that carries one.
  static_assert(!record_is_consistent(
      {"X", "X", "_X", RecordForm::DictReadAttributesWritten, record_without_def}));
  static_assert(!record_is_consistent(
      {"X", "X", "_X", RecordForm::DictReadAttributesWritten, scalar_with_def}));
  // A written record cannot hold one that is never written, nor lack a stub type.
  static_assert(
      !record_is_consistent({"X", "X", "_X", RecordForm::DictReadAttributesWritten, holds_a_dict}));
  // The same field is accepted when the outer record is Dict and has no stub type.
  static_assert(record_is_consistent({"X", "X", {}, RecordForm::Dict, holds_a_dict}));
  // The pid fields are rejected when used in Opaque form.
  static_assert(!record_is_consistent({"X", "X", {}, RecordForm::Opaque, records::pid_fields}));
  static_assert(!record_is_consistent({"X", "X", {}, RecordForm::Dict, holds_bad_inside}));
  // An empty field list is rejected.
  static_assert(!record_is_consistent({"X", "X", {}, RecordForm::Dict, {}}));
  // A writable row of a dict record could never take a value.
  constexpr RegisterDef writable_dict{
      "x", 99, 3, WireType::Record, Conversion::Plain, Access::ReadWrite, &records::motor_u8};
  // This row is 11 bytes long, one short of full_state's 12.
  constexpr RegisterDef narrow_nested{
      "x", 100, 11, WireType::Record, Conversion::Plain, Access::ReadOnly, &records::full_state};
  static_assert(!row_is_consistent(writable_dict));
  static_assert(!row_is_consistent(narrow_nested));
}

TEST(Vantor3dZoldeTable, Counts) {
  const kestrix_test::TableCounts n = kestrix_test::count_rows(board::registers);
  // The type tally is 3 + 1 + 8 + 1 + 4 + 1 + 1 + 1 = 20, and the access tally is 12 + 8 = 20.
  EXPECT_EQ(std::size(board::registers), 20u);
  EXPECT_EQ(n.types, (std::map<std::string, int>{{"u8", 3},
                                                 {"u16", 1},
                                                 {"MotorValue::<f32>", 8},
                                                 {"MotorValue::<i16>", 1},
                                                 {"MotorValue::<Pid>", 4},
                                                 {"MotorValue::<bool>", 1},
                                                 {"MotorValue::<u8>", 1},
                                                 {"MotorPositionSpeedLoad", 1}}));
  EXPECT_EQ(n.read_write, 12);
  EXPECT_EQ(n.read_only, 8);
  EXPECT_EQ(n.write_only + n.converted, 0);
}

TEST(Vantor3dZoldeMethods, DocstringsNameTheTypeWordAndTheStubWhatAWriteTakes) {
  // The method count is 2 × 20 + 2 × 12 + 7 = 71, and the block sizes are 1 + 20 + 20 + 12.
  EXPECT_EQ(layout<Vantor3dZolde>.methods.size(), 71u);
  EXPECT_EQ(layout<Vantor3dZolde>.block_sizes.size(), 1u + 20 + 20 + 12);
  std::map<std::string, MethodInfo> by_name;
  for (MethodInfo& m : describe_methods<Vantor3dZolde>()) by_name[m.name] = m;
  EXPECT_EQ(by_name.at("write_flux_pid").doc,
            "write_flux_pid($self, id, value)\n--\n\n"
            "Write register *flux_pid* (addr: 20, type: MotorValue::<Pid>)");
  EXPECT_EQ(by_name.at("sync_write_torque_enable").doc,
            "sync_write_torque_enable($self, ids, values)\n--\n\n"
            "Sync write register *torque_enable* (addr: 40, type: MotorValue::<bool>)");
  EXPECT_EQ(by_name.at("read_full_state").doc, "read_full_state($self, id)\n--\n\n");
  // Scalar rows take int, while per-motor record rows take their record's stub type.
  const std::map<std::string, std::string> value_types = {
      {"write_id", "int"},
      {"write_board_state", "int"},
      {"write_velocity_limit", "_MotorValueF32"},
      {"write_uq_ud_limit", "_MotorValueI16"},
      {"write_position_pid", "_MotorValuePid"},
      {"write_torque_enable", "_MotorValueBool"},
  };
  for (const auto& [name, type] : value_types) EXPECT_EQ(by_name.at(name).params[1].type, type);
  // No write method is generated for the full_state row.
  EXPECT_EQ(by_name.count("write_full_state"), 0u);
}

TEST(Vantor3dZoldeMethods, ClassesAndStubTypes) {
  const auto classes = describe_classes<Vantor3dZolde>();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].name, "Vantor3dZoldePyController");
  EXPECT_EQ(classes[1].name, "Pid");
  EXPECT_EQ(classes[1].doc, "Wrapper for PID gains.");
  // The board's Pid and the 2d FOC board's are two records, hence two classes.
  EXPECT_NE(&records::pid, &vantor2d_foc::pid);

  std::vector<std::string> written;
  for (const RecordDef* def : records_of<Vantor3dZolde>(true)) written.emplace_back(def->stub_type);
  EXPECT_EQ(written, (std::vector<std::string>{"_MotorValueF32", "_MotorValueI16", "_Pid",
                                               "_MotorValuePid", "_MotorValueBool"}));
  std::vector<std::string> all;
  // records_of(false) also yields records that are never written: here MotorValue::<u8> and
  // MotorPositionSpeedLoad, after the five written ones.
  for (const RecordDef* def : records_of<Vantor3dZolde>(false)) all.emplace_back(def->doc_word);
  EXPECT_EQ(all, (std::vector<std::string>{"MotorValue::<f32>", "MotorValue::<i16>", "Pid",
                                           "MotorValue::<Pid>", "MotorValue::<bool>",
                                           "MotorValue::<u8>", "MotorPositionSpeedLoad"}));
}

}  // namespace
