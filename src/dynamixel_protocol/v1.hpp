// Dynamixel Protocol 1.0 framing; the Feetech frame is the same.
//   instruction: FF FF id len inst params... checksum   (len = params + 2)
//   status:      FF FF id len error params... checksum
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bus_error.hpp"
#include "dynamixel_protocol/packet.hpp"

namespace kestrix::v1 {

inline constexpr std::size_t max_params = 253;

std::uint8_t checksum(std::span<const std::uint8_t> bytes);

// Encodes head followed by body as the parameters; refuses more than 253
// parameter bytes, which the one-byte length field cannot describe.
Status encode(std::vector<std::uint8_t>& out, std::uint8_t id, Instruction inst,
              std::span<const std::uint8_t> head, std::span<const std::uint8_t> body = {});

// Takes one status packet for expected_id from `in`, receiving into it
// (transport.hpp) while the packet is incomplete, and appends the packet to
// rx. A checksum mismatch prints the mismatch line on standard output; a
// reply from another id is a parsing error.
Status read_status(Link& link, ReceiveBuffer& in, std::vector<std::uint8_t>& rx,
                   std::uint8_t expected_id, Reply& reply);

// The same through a receive buffer of its own: what arrives behind the
// packet is dropped with it, as the next send's drain would drop it.
Status read_status(Link& link, std::vector<std::uint8_t>& rx, std::uint8_t expected_id,
                   Reply& reply);

}  // namespace kestrix::v1
