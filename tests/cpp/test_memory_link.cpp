// The in-memory link itself: the tests above and the fuzzers rely on how it
// delivers input and reports failures.
#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "byte_text.hpp"
#include "memory_link.hpp"

using kestrix::IoError;
using kestrix_test::bytes;
using kestrix_test::hex;
using kestrix_test::MemoryLink;

namespace {

// Bytes given to the constructor wait from the start, and each queued answer is released by one
// write of any size, so two writes release both. The trace records each call as a letter, in
// order: q for bytes_waiting, w for write_all and r for read_exact.
TEST(MemoryLink, AnswersArriveOnePerWrite) {
  MemoryLink link(bytes("01 02"));
  link.answer(bytes("A1"));
  link.answer(bytes("B1 B2"));
  std::uint32_t n = 0;
  ASSERT_FALSE(link.bytes_waiting(n));
  EXPECT_EQ(n, 2u);
  const auto frame = bytes("FF FF");
  ASSERT_FALSE(link.write_all(frame.data(), frame.size()));
  ASSERT_FALSE(link.write_all(frame.data(), 1));
  std::vector<std::uint8_t> got(5);
  ASSERT_FALSE(link.read_exact(got.data(), got.size()));
  EXPECT_EQ(hex(got), "01 02 A1 B1 B2");
  EXPECT_EQ(hex(link.written()), "FF FF FF");
  EXPECT_EQ(link.trace, "qwwr");
  EXPECT_EQ(link.calls.bytes_waiting, 1u);
  EXPECT_EQ(link.calls.write_all, 2u);
  EXPECT_EQ(link.calls.read_exact, 1u);
  EXPECT_EQ(link.bytes_read, 5u);
}

// A read that asks for more than there is copies what there is and then fails, with a timeout or
// an end of data as WhenDry selects. A read of zero bytes then succeeds.
TEST(MemoryLink, ShortReadTakesWhatThereIsAndFails) {
  struct Case {
    MemoryLink::WhenDry dry;
    int code;
  };
  const Case cases[] = {{MemoryLink::WhenDry::TimeOut, ETIMEDOUT},
                        {MemoryLink::WhenDry::EndOfData, IoError::UnexpectedEof}};
  for (const Case& c : cases) {
    MemoryLink link(bytes("01 02 03"), c.dry);
    std::vector<std::uint8_t> got(4, 0);
    EXPECT_EQ(link.read_exact(got.data(), got.size()).code, c.code);
    EXPECT_EQ(hex(got), "01 02 03 00");
    EXPECT_EQ(link.pending(), 0u);
    EXPECT_EQ(link.read_exact(got.data(), 0).code, IoError::None);
  }
}

// Each of the first flood_calls looks adds flood_bytes to what waits, so the counts are 3, 6, then
// 6. Looks after the third fail with the injected error.
TEST(MemoryLink, FloodAndInjectedFailures) {
  MemoryLink link;
  link.flood_calls = 2;
  link.flood_bytes = 3;
  link.waiting_error = IoError{EIO};
  link.waiting_fails_at = 3;
  std::uint32_t n = 0;
  const unsigned expected[] = {3, 6, 6};
  for (unsigned want : expected) {
    ASSERT_FALSE(link.bytes_waiting(n));
    EXPECT_EQ(n, want);
  }
  EXPECT_EQ(link.bytes_waiting(n).code, EIO);
  EXPECT_EQ(link.bytes_waiting(n).code, EIO);

  // A failed write records nothing and releases no answer, so only the six flooded bytes wait.
  link.write_error = IoError{EIO};
  link.answer(bytes("AA"));
  const auto frame = bytes("FF");
  EXPECT_EQ(link.write_all(frame.data(), 1).code, EIO);
  EXPECT_TRUE(link.writes.empty());
  EXPECT_EQ(link.pending(), 6u);  // the answer was not delivered
}

}  // namespace
