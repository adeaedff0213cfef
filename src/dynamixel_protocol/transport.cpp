#include "dynamixel_protocol/transport.hpp"

#include "duration.hpp"

namespace kestrix {

namespace {

constexpr int drain_attempts = 3;
constexpr Duration drain_pause{0, 5'000'000};

}  // namespace

Status send_instruction_packet(Link& link, Buffers& buffers) {
  std::uint32_t waiting = 0;
  for (int attempt = 0; attempt < drain_attempts; ++attempt) {
    if (IoError e = link.bytes_waiting(waiting)) return BusError::io(e);
    if (waiting == 0) break;
    // Ask again: more may have arrived since, and all of it is stale.
    if (IoError e = link.bytes_waiting(waiting)) return BusError::io(e);
    if (waiting != 0) {
      buffers.scratch.resize(waiting);
      if (IoError e = link.read_exact(buffers.scratch.data(), waiting)) return BusError::io(e);
    }
    sleep_for(drain_pause);
    if (attempt == drain_attempts - 1) {
      if (IoError e = link.bytes_waiting(waiting)) return BusError::io(e);
      if (waiting != 0) return communication(CommunicationErrorKind::TimeoutError);
    }
  }
  if (link.write_all(buffers.tx.data(), buffers.tx.size()))
    return communication(CommunicationErrorKind::TimeoutError);
  return {};
}

}  // namespace kestrix
