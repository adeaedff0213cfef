/*
 * Defines the two Feetech Protocol members not written inline: the send step is the shared one,
 * and status reads go through the 1.0 reader using the buffers' receive state.
 */
#include "feetech_protocol/feetech.hpp"

#include "dynamixel_protocol/transport.hpp"

namespace kestrix::feetech_protocol {

Status Protocol::send_instruction_packet(Link& port, Buffers& b) const {
  return kestrix::send_instruction_packet(port, b);
}

Status Protocol::read_status_packet(Link& port, Buffers& b, std::uint8_t expected_id,
                                    Reply& reply) const {
  return v1::read_status(port, b.received, b.rx, expected_id, reply);
}

}  // namespace kestrix::feetech_protocol
