// The handler an Sts3215PyController is built with. Its post-operation pause
// is a hook that nothing in the module sets: a controller must never wait
// after a register read or write, nor around a sync transaction.
#include <gtest/gtest.h>

#include "byte_text.hpp"
#include "memory_link.hpp"
#include "recorded_pauses.hpp"
#include "servo/feetech/sts3215.hpp"

using namespace kestrix;
using kestrix_test::bytes;
using kestrix_test::hex;
using kestrix_test::MemoryLink;
using kestrix_test::RecordedPauses;

TEST(Sts3215Handler, IsBuiltWithoutAPostOperationPause) {
  const Sts3215::Handler handler = Sts3215::make_handler();
  EXPECT_FALSE(handler.post_delay().has_value());
}

TEST(Sts3215Handler, NoExchangeOfTheControllerPauses) {
  const RecordedPauses pauses;
  const Sts3215::Handler handler = Sts3215::make_handler();
  MemoryLink link;
  link.answer(bytes("FF FF 01 04 00 00 08 F2"));                          // read goal_position
  link.answer(bytes("FF FF 01 02 00 FC"));                                // write goal_position
  link.answer(bytes("FF FF 01 04 00 00 08 F2 FF FF 02 04 00 00 0C ED"));  // sync read
  Buffers b;
  Reply reply;
  const std::uint8_t data[] = {0x00, 0x08};
  const std::uint8_t ids[] = {1, 2};
  const std::uint8_t rows[] = {0x00, 0x08, 0x00, 0x0C};
  ASSERT_FALSE(handler.read(link, b, 1, 42, 2, reply));
  ASSERT_FALSE(handler.write(link, b, 1, 42, data));
  ASSERT_FALSE(handler.sync_read(link, b, ids, 42, 2));
  ASSERT_FALSE(handler.sync_write(link, b, ids, 42, rows, 2));
  EXPECT_EQ(hex(link.written()),
            "FF FF 01 04 02 2A 02 CC FF FF 01 05 03 2A 00 08 C4 FF FF FE 06 82 2A 02 01 02 4A "
            "FF FF FE 0A 83 2A 02 01 00 08 02 00 0C 31");
  EXPECT_TRUE(pauses.all().empty());
}
