// A register table counted the way the device documentation sums it up: rows
// by type word and by access. Every row is checked on the way: its length
// agrees with its type or record.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <span>
#include <string>

#include "servo/register.hpp"

namespace kestrix_test {

struct TableCounts {
  std::map<std::string, int> types;
  int read_write = 0, read_only = 0, write_only = 0, converted = 0;
};

inline TableCounts count_rows(std::span<const kestrix::RegisterDef> table) {
  TableCounts n;
  for (const kestrix::RegisterDef& r : table) {
    ++n.types[std::string(type_word(r))];
    n.read_write += r.access == kestrix::Access::ReadWrite;
    n.read_only += r.access == kestrix::Access::ReadOnly;
    n.write_only += r.access == kestrix::Access::WriteOnly;
    n.converted += r.converted();
    EXPECT_TRUE(row_is_consistent(r)) << r.name;
  }
  return n;
}

}  // namespace kestrix_test
