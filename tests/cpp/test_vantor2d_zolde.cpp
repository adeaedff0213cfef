// The 2d zolde board's table: the zolde records over two motors, their widths
// and field offsets, the rows' counts, and what the docstrings and the stub
// are told about them.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "byte_text.hpp"
#include "servo/method_table.hpp"
#include "servo/record.hpp"
#include "servo/vantor/vantor2d_zolde.hpp"
#include "servo/vantor/vantor3d_zolde.hpp"
#include "table_counts.hpp"

using namespace kestrix;
using records = vantor2d_zolde::records;

namespace {

TEST(Vantor2dZoldeRecords, TwoMotorsInWireOrder) {
  // Each per-motor record is two motors side by side: 2 × 4 bytes for f32 and pid, 2 × 2 for i16
  // and 2 × 1 for bool.
  static_assert(records::motor_f32.width() == 8 && records::motor_pid.width() == 8);
  static_assert(records::motor_i16.width() == 4 && records::motor_bool.width() == 2);
  static_assert(records::full_state.width() == 8);
  static_assert(records::motor_pid.fields.size() == 2);
  EXPECT_EQ(records::motor_f32.fields[0].name, "motor_a");
  EXPECT_EQ(records::motor_f32.fields[1].name, "motor_b");
  // motor_b's gain_2 is bytes 6 and 7 of a PID register.
  const auto wire = kestrix_test::bytes("02 01 04 03 06 05 08 07");
  // motor_b begins at byte 4, and pid's field 1 lies 2 bytes into it. That gives bytes 6 and 7, 08
  // 07, which read low byte first as 0x0708.
  const std::size_t motor_b = field_offset(records::motor_pid, 1);
  EXPECT_EQ(field_int(WireType::U16, &wire[motor_b + field_offset(records::pid, 1)]), 0x0708);
  // motor_i16's second field starts at byte 2, so 04 03 reads as 0x0304.
  EXPECT_EQ(field_int(WireType::I16, &wire[field_offset(records::motor_i16, 1)]), 0x0304);
}

TEST(Vantor2dZoldeRecords, EachBoardHasItsOwn) {
  // Same names and words, other records: each board makes its own Pid class.
  EXPECT_NE(&records::pid, &vantor3d_zolde::records::pid);
  EXPECT_NE(&records::motor_pid, &vantor3d_zolde::records::motor_pid);
  EXPECT_EQ(records::pid.doc_word, vantor3d_zolde::records::pid.doc_word);
}

TEST(Vantor2dZoldeTable, Counts) {
  const kestrix_test::TableCounts n = kestrix_test::count_rows(vantor2d_zolde::registers);
  // The type tally is 3 + 1 + 8 + 1 + 4 + 1 + 1 = 19, and the access tally is 12 + 7 = 19.
  EXPECT_EQ(std::size(vantor2d_zolde::registers), 19u);
  EXPECT_EQ(n.types, (std::map<std::string, int>{{"u8", 3},
                                                 {"u16", 1},
                                                 {"MotorValue::<f32>", 8},
                                                 {"MotorValue::<i16>", 1},
                                                 {"MotorValue::<Pid>", 4},
                                                 {"MotorValue::<bool>", 1},
                                                 {"MotorPositionSpeedLoad", 1}}));
  EXPECT_EQ(n.read_write, 12);
  EXPECT_EQ(n.read_only, 7);
  EXPECT_EQ(n.write_only + n.converted, 0);
}

TEST(Vantor2dZoldeMethods, BlocksDocstringsAndStubTypes) {
  // The constructor is the type's slot, not a method block.
  EXPECT_EQ(layout<Vantor2dZolde>.methods.size(), 69u);
  // With no write-only rows, the terms are 19 readable and 12 writable rows, and the method count
  // is 2 × 19 + 2 × 12 + 7 = 69.
  EXPECT_EQ(layout<Vantor2dZolde>.block_sizes.size(), 1u + 19 + 19 + 12);
  std::map<std::string, MethodInfo> by_name;
  for (MethodInfo& m : describe_methods<Vantor2dZolde>()) by_name[m.name] = m;
  EXPECT_EQ(by_name.at("sync_write_torque_enable").doc,
            "sync_write_torque_enable($self, ids, values)\n--\n\n"
            "Sync write register *torque_enable* (addr: 40, type: MotorValue::<bool>)");
  EXPECT_EQ(by_name.at("write_id").doc,
            "write_id($self, id, value)\n--\n\nWrite register *id* (addr: 7, type: u8)");
  EXPECT_EQ(by_name.at("read_id").doc, "read_id($self, id)\n--\n\n");
  // A per-motor write takes the stub type of its record, not a list or a plain number.
  EXPECT_EQ(by_name.at("write_uq_ud_limit").params[1].type, "_MotorValueI16");
  EXPECT_EQ(by_name.at("write_flux_pid").params[1].type, "_MotorValuePid");

  const auto classes = describe_classes<Vantor2dZolde>();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[1].name, "Pid");
  std::vector<std::string> written;
  // records_of(true) yields the written records in the order fixed below. The
  // MotorPositionSpeedLoad record is not among them.
  for (const RecordDef* def : records_of<Vantor2dZolde>(true)) written.emplace_back(def->stub_type);
  EXPECT_EQ(written, (std::vector<std::string>{"_MotorValueF32", "_MotorValueI16", "_Pid",
                                               "_MotorValuePid", "_MotorValueBool"}));
}

}  // namespace
