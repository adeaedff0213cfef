// The method layout generated from a register table, checked on the XL330
// table: block order, the families of plain and converted registers, and
// unique method names.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "servo/dynamixel/xl330.hpp"
#include "servo/method_table.hpp"

using namespace kestrix;

namespace {

// Finds a register by linear search over the XL330 table. On a missing name it records a non-fatal
// failure and returns 0, so the calling test goes on and compares against register 0.
std::size_t register_index(std::string_view name) {
  for (std::size_t i = 0; i < std::size(xl330::registers); ++i)
    if (xl330::registers[i].name == name) return i;
  ADD_FAILURE() << "no register " << name;
  return 0;
}

// The families of the methods of one register, in layout order.
std::vector<Family> families_of(std::size_t reg) {
  std::vector<Family> out;
  // Core entries are skipped, so only register methods are matched against `reg`. The layout's own
  // order is kept, which lets the cases below check ordering as well as membership.
  for (const MethodRef& m : layout<Xl330>.methods)
    if (!m.core && m.reg == reg) out.push_back(m.family);
  return out;
}

// Core methods fill the first block in enum order: entry i, for i below core_count, has
// core_method Core(i). Every entry after them is a register method.
TEST(Layout, CoreBlockComesFirst) {
  // ASSERT rather than EXPECT, because reading block_sizes[0] of an empty vector would be out of
  // bounds.
  ASSERT_GE(layout<Xl330>.block_sizes.size(), 1u);
  EXPECT_EQ(layout<Xl330>.block_sizes[0], core_count);
  for (std::size_t i = 0; i < core_count; ++i) {
    EXPECT_TRUE(layout<Xl330>.methods[i].core);
    EXPECT_EQ(layout<Xl330>.methods[i].core_method, static_cast<Core>(i));
  }
  for (std::size_t i = core_count; i < layout<Xl330>.methods.size(); ++i)
    EXPECT_FALSE(layout<Xl330>.methods[i].core);
}

// Per these cases, read-only registers get no write families, and model_number has no Raw
// variants. Registers with Raw variants list sync before single, raw before plain and reads before
// writes.
TEST(Layout, FamiliesByAccessAndConversion) {
  using F = Family;
  struct Case {
    const char* reg;
    std::vector<Family> families;
  };
  const Case cases[] = {
      {"model_number", {F::Read, F::SyncRead}},
      {"firmware_version", {F::Read, F::SyncRead, F::SyncWrite, F::Write}},
      {"max_position_limit",
       {F::SyncReadRaw, F::SyncRead, F::ReadRaw, F::Read, F::SyncWriteRaw, F::SyncWrite,
        F::WriteRaw, F::Write}},
      {"torque_enable",
       {F::SyncReadRaw, F::SyncRead, F::ReadRaw, F::Read, F::SyncWriteRaw, F::SyncWrite,
        F::WriteRaw, F::Write}},
      {"present_position", {F::SyncReadRaw, F::SyncRead, F::ReadRaw, F::Read}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reg);
    EXPECT_EQ(families_of(register_index(c.reg)), c.families);
  }
}

// The blocks must partition the method list with no empty block: their sizes must sum to exactly
// the number of methods.
TEST(Layout, BlocksCoverEveryMethod) {
  std::size_t total = 0;
  for (std::uint16_t size : layout<Xl330>.block_sizes) {
    EXPECT_GT(size, 0u);
    total += size;
  }
  EXPECT_EQ(total, layout<Xl330>.methods.size());
}

// The XL330 class: 273 methods in 189 blocks, the constructor's slot making
// the 190th. Every block but the core one belongs to a single register.
TEST(Layout, Xl330BlockGrouping) {
  // The expected histogram adds up to 128·1 + 51·2 + 9·4 + 1·7 = 273 methods and 128 + 51 + 9 + 1
  // = 189 blocks.
  EXPECT_EQ(layout<Xl330>.methods.size(), 273u);
  EXPECT_EQ(layout<Xl330>.block_sizes.size(), 189u);
  std::map<std::uint16_t, int> by_size;
  // Index of the first method of the current block, advanced by each block's size.
  std::size_t at = 0;
  for (std::uint16_t size : layout<Xl330>.block_sizes) {
    ++by_size[size];
    const MethodRef& first = layout<Xl330>.methods[at];
    for (std::size_t i = at; i < at + size; ++i) {
      const MethodRef& m = layout<Xl330>.methods[i];
      EXPECT_EQ(m.core, first.core) << i;
      if (!first.core) {
        EXPECT_EQ(m.reg, first.reg) << i;
      }
    }
    // Every two-method block is a SyncWrite followed by a Write.
    if (size == 2) {
      EXPECT_EQ(layout<Xl330>.methods[at].family, Family::SyncWrite);
      EXPECT_EQ(layout<Xl330>.methods[at + 1].family, Family::Write);
    }
    at += size;
  }
  EXPECT_EQ(by_size, (std::map<std::uint16_t, int>{{1, 128}, {2, 51}, {4, 9}, {7, 1}}));
}

// describe_methods must give one entry per layout method in the same order, so index 4 names the
// fifth method.
TEST(Layout, MethodNamesAreUnique) {
  const std::vector<MethodInfo> methods = describe_methods<Xl330>();
  ASSERT_EQ(methods.size(), layout<Xl330>.methods.size());
  EXPECT_EQ(methods[4].name, "ping");
  std::set<std::string> names;
  // set::insert returns false in .second for a name already present, so any duplicate fails here
  // and is named.
  for (const MethodInfo& m : methods) EXPECT_TRUE(names.insert(m.name).second) << m.name;
  EXPECT_EQ(names.count("write_goal_position"), 1u);
  EXPECT_EQ(names.count("sync_read_raw_present_position"), 1u);
  // No method is named write_present_position, consistent with present_position having only read
  // families in the case table above.
  EXPECT_EQ(names.count("write_present_position"), 0u);
}

}  // namespace
