// Fuzzes the reading of status packets: whatever a device sends back to a
// read, a sync read or a ping, the handler must return a value or an error,
// never read out of bounds, and never hand out a reply outside its buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <fcntl.h>
#include <unistd.h>

#include "dynamixel_protocol/handler.hpp"
#include "feetech_protocol/handler.hpp"
#include "memory_link.hpp"

using namespace kestrix;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_replies(const Buffers& b) {
  for (const Reply& r : b.replies) require(std::size_t{r.offset} + r.size <= b.rx.size());
}

template <class Handler>
void exercise(const Handler& handler, std::uint8_t op, std::uint8_t id_count,
              std::span<const std::uint8_t> device) {
  kestrix_test::MemoryLink link;
  link.answer(device);
  Buffers buffers;
  switch (op) {
    case 0: {
      Reply reply;
      if (!handler.read(link, buffers, 1, 132, 4, reply))
        require(std::size_t{reply.offset} + reply.size <= buffers.rx.size());
      break;
    }
    case 1: {
      std::uint8_t ids[8];
      for (std::uint8_t i = 0; i < id_count; ++i) ids[i] = static_cast<std::uint8_t>(i + 1);
      const Status s = handler.sync_read(link, buffers, {ids, id_count}, 0, 2);
      require(s ? buffers.replies.empty() : buffers.replies.size() == id_count);
      check_replies(buffers);
      break;
    }
    case 2: {
      bool answered = false;
      require(!handler.ping(link, buffers, 1, answered));
      break;
    }
    default: {
      // Leftover input ahead of the request: drained, then the reply read.
      link.feed(device.subspan(0, device.size() / 2));
      Reply reply;
      (void)handler.read(link, buffers, 1, 0, 2, reply);
      break;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The drain's 5 ms pauses would only slow the search down, and the
  // checksum-mismatch lines on standard output would flood the log.
  set_sleep_function([](const Duration&) {});
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t op = (data[0] / 3) % 4;
  const std::uint8_t id_count = data[1] % 8;
  const std::span<const std::uint8_t> device(data + 2, size - 2);
  switch (data[0] % 3) {
    case 0: exercise(DynamixelProtocolHandler(std::nullopt, ProtocolVersion::V1), op, id_count, device); break;
    case 1: exercise(DynamixelProtocolHandler(std::nullopt, ProtocolVersion::V2), op, id_count, device); break;
    default: exercise(FeetechProtocolHandler(std::nullopt), op, id_count, device); break;
  }
  return 0;
}
