// Sending one instruction packet after draining stale input, and taking in
// the status packets that answer it.
#pragma once

#include <cstddef>

#include "bus_error.hpp"
#include "dynamixel_protocol/packet.hpp"
#include "serial/link.hpp"

namespace kestrix {

// Writes buffers.tx, the encoded packet. Stale input is drained first, in at
// most three attempts 5 ms apart; what an earlier exchange read past its
// last status is dropped as input the first attempt found. Input still
// arriving after that, or a failed write, is a TimeoutError and nothing
// (more) is written.
Status send_instruction_packet(Link& link, Buffers& buffers);

// The reading part of receive(), for when fewer than n bytes wait.
IoError receive_more(Link& link, ReceiveBuffer& in, std::size_t n);

// Makes at least n bytes wait in `in`, reading while fewer do. Each wait is
// followed by one read of all that has arrived, up to the buffer's room, so
// that statuses arriving together cost one read between them, not two each.
// The room is 4 KiB, or more for a longer status; once grown, it is kept.
inline IoError receive(Link& link, ReceiveBuffer& in, std::size_t n) {
  return in.end - in.begin >= n ? IoError{} : receive_more(link, in, n);
}

}  // namespace kestrix
