// Dynamixel Protocol 2.0 framing with CRC-16 and byte stuffing.
//   instruction: FF FF FD 00 id len_l len_h inst params... crc_l crc_h
//   status:      FF FF FD 00 id len_l len_h 55 error params... crc_l crc_h
// len counts the (stuffed) bytes after it. Within the instruction and
// parameter bytes, every FD that completes FF FF FD is followed by an extra FD
// on the wire, so that a value can never look like a header.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "bus_error.hpp"
#include "dynamixel_protocol/packet.hpp"

namespace kestrix::v2 {

// The length field holds at most 65535: instruction byte, CRC and 65532
// (stuffed) parameter bytes.
inline constexpr std::size_t max_params = 65532;

// CRC-16/BUYPASS: polynomial 0x8005, initial 0, not reflected, no final XOR.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0);

Status encode(std::vector<std::uint8_t>& out, std::uint8_t id, Instruction inst,
              std::span<const std::uint8_t> head, std::span<const std::uint8_t> body = {});

// Takes one status packet for expected_id from `in`, receiving into it
// (transport.hpp) while the packet is incomplete, and appends the packet to
// rx; the CRC is checked over the bytes as received, then the stuffing is
// removed in place.
Status read_status(Link& link, ReceiveBuffer& in, std::vector<std::uint8_t>& rx,
                   std::uint8_t expected_id, Reply& reply);

// The same through a receive buffer of its own: what arrives behind the
// packet is dropped with it, as the next send's drain would drop it.
Status read_status(Link& link, std::vector<std::uint8_t>& rx, std::uint8_t expected_id,
                   Reply& reply);

}  // namespace kestrix::v2
