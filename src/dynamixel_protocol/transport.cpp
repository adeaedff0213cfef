#include "dynamixel_protocol/transport.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "duration.hpp"

namespace kestrix {

namespace {

constexpr int drain_attempts = 3;
constexpr Duration drain_pause{0, 5'000'000};

// As much as a terminal hands over in one read: the statuses of a sync read
// of 64 servos (960 bytes on 2.0) fit several times over.
constexpr std::size_t receive_room = 4096;

}  // namespace

Status send_instruction_packet(Link& link, Buffers& buffers) {
  // What an earlier exchange read past its last status is stale input that
  // the port no longer holds. The first look counts it as found there, where
  // it would otherwise still be, so that the drain pauses and looks again for
  // the rest of a burst as it would have.
  bool read_past = buffers.received.end != buffers.received.begin;
  buffers.received.clear();
  std::uint32_t waiting = 0;
  for (int attempt = 0; attempt < drain_attempts; ++attempt) {
    if (IoError e = link.bytes_waiting(waiting)) return BusError::io(e);
    if (waiting == 0 && !read_past) break;
    read_past = false;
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

IoError receive_more(Link& link, ReceiveBuffer& in, std::size_t n) {
  const std::size_t waiting = in.end - in.begin;
  if (in.capacity - in.begin < n) {
    // Too little room behind what waits: move it to the front, of a larger
    // buffer if need be.
    if (in.capacity < std::max(n, receive_room)) {
      const std::size_t capacity = std::max({n, receive_room, 2 * in.capacity});
      std::unique_ptr<std::uint8_t[]> bytes(new std::uint8_t[capacity]);
      if (waiting != 0) std::memcpy(bytes.get(), in.bytes.get() + in.begin, waiting);
      in.bytes = std::move(bytes);
      in.capacity = capacity;
    } else if (waiting != 0) {
      std::memmove(in.bytes.get(), in.bytes.get() + in.begin, waiting);
    }
    in.begin = 0;
    in.end = waiting;
  }
  std::size_t got = 0;
  const IoError e = link.read_some(in.bytes.get() + in.end, n - waiting, in.capacity - in.end, got);
  in.end += got;
  return e;
}

}  // namespace kestrix
