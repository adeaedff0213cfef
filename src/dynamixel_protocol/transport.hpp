// Sending one instruction packet after draining stale input.
#pragma once

#include "bus_error.hpp"
#include "dynamixel_protocol/packet.hpp"
#include "serial/link.hpp"

namespace kestrix {

// Writes buffers.tx, the encoded packet. Stale input is drained first, in at
// most three attempts 5 ms apart; input still arriving after that, or a failed
// write, is a TimeoutError and nothing (more) is written.
Status send_instruction_packet(Link& link, Buffers& buffers);

}  // namespace kestrix
