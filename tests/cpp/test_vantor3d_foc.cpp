// The 3d FOC board's table: its composite rows lie over their parts byte for
// byte, its overlapping rows are kept as the board lays them out, and the
// class, its records and its stub types generated from it.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "servo/method_table.hpp"
#include "servo/vantor/vantor2d_foc.hpp"
#include "servo/vantor/vantor3d_foc.hpp"

using namespace kestrix;
namespace foc = vantor3d_foc;

namespace {

// Finds a row of the 3d FOC table by a linear scan and returns the first row whose name matches.
// An unknown name throws invalid_argument, which fails the asking test.
const RegisterDef& reg(std::string_view name) {
  for (const RegisterDef& r : foc::registers)
    if (r.name == name) return r;
  throw std::invalid_argument("no such register");
}

// This tallies the rows by type word and by access. Every row must also be unconverted, and each
// failure names its row.
TEST(Vantor3dFocTable, Counts) {
  std::map<std::string, int> types;
  std::map<Access, int> access;
  for (const RegisterDef& r : foc::registers) {
    ++types[std::string(type_word(r))];
    ++access[r.access];
    EXPECT_FALSE(r.converted()) << r.name;
  }
  EXPECT_EQ(std::size(foc::registers), 32u);
  // Both tallies cover all 32 rows: 22 + 5 + 1 + 2 + 2 by type and 9 + 22 + 1 by access.
  EXPECT_EQ(types, (std::map<std::string, int>{
                       {"f32", 22}, {"u8", 5}, {"u16", 1}, {"Pid", 2}, {"DiskValue::<f32>", 2}}));
  EXPECT_EQ(access, (std::map<Access, int>{
                        {Access::ReadOnly, 9}, {Access::ReadWrite, 22}, {Access::WriteOnly, 1}}));
}

TEST(Vantor3dFocTable, CompositeRowsLieOverTheirParts) {
  // Each composite row maps to its scalar parts in the record's field order.
  const std::map<std::string, std::vector<std::string>> parts = {
      {"velocity_pid", {"velocity_p_gain", "velocity_i_gain", "velocity_d_gain"}},
      {"angle_pid", {"angle_p_gain", "angle_i_gain", "angle_d_gain"}},
      {"goal_position", {"top_goal_position", "middle_goal_position", "bottom_goal_position"}},
      {"present_position",
       {"top_present_position", "middle_present_position", "bottom_present_position"}},
  };
  for (const auto& [name, fields] : parts) {
    const RegisterDef& whole = reg(name);
    ASSERT_TRUE(whole.is_record()) << name;
    ASSERT_EQ(whole.record->fields.size(), fields.size()) << name;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const RegisterDef& part = reg(fields[i]);
      // A part must start where its field starts within the whole, be as long as that field, and
      // have the same access. Writing a part is then never more or less allowed than writing the
      // whole.
      EXPECT_EQ(part.addr, whole.addr + field_offset(*whole.record, i)) << fields[i];
      EXPECT_EQ(part.length, width(whole.record->fields[i])) << fields[i];
      EXPECT_EQ(part.access, whole.access) << fields[i];
    }
  }
  // Rows of the same shape share one record definition, compared by address.
  EXPECT_EQ(reg("velocity_pid").record, reg("angle_pid").record);
  EXPECT_EQ(reg("goal_position").record, reg("present_position").record);
}

TEST(Vantor3dFocTable, RowsThatRunIntoTheirNeighbours) {
  // The board's current readings start inside the angle gains and limits.
  EXPECT_EQ(reg("top_current_phase_a").addr, reg("angle_d_gain").addr + 1);
  EXPECT_EQ(reg("top_current_phase_b").addr, reg("angle_velocity_limit").addr + 1);
  // top_dc_current begins three bytes before torque_enable.
  EXPECT_EQ(reg("top_dc_current").addr + 3, reg("torque_enable").addr);
}

TEST(Vantor3dFocMethods, LayoutClassesAndStubTypes) {
  // The terms are 31 readable rows (32 less one write-only) and 23 writable rows (22 plus 1). The
  // method count is 2 × 31 + 2 × 23 + 7 = 115.
  EXPECT_EQ(layout<Vantor3dFoc>.methods.size(), 115u);
  EXPECT_EQ(layout<Vantor3dFoc>.block_sizes.size(), 1u + 31 + 31 + 23);
  const auto classes = describe_classes<Vantor3dFoc>();
  ASSERT_EQ(classes.size(), 2u);
  EXPECT_EQ(classes[0].name, "Vantor3dFocPyController");
  EXPECT_EQ(classes[1].name, "Pid");
  EXPECT_EQ(classes[1].doc, "Wrapper for PID gains.");
  // Another board's record: another class, though it has the same fields.
  EXPECT_NE(&foc::pid, &vantor2d_foc::pid);
  std::vector<std::string> written;
  for (const RecordDef* def : records_of<Vantor3dFoc>(true)) written.emplace_back(def->stub_type);
  // Only two of the board's records are written, so the stub gets only these two types.
  EXPECT_EQ(written, (std::vector<std::string>{"_Pid", "_DiskValueF32"}));
}

}  // namespace
