/*
 * Encodes Dynamixel 1.0 instruction packets and validates the status packet that answers one. Both
 * sides use a one's-complement byte sum over everything after the two 0xFF bytes. read_status
 * takes a status from a ReceiveBuffer that may already hold bytes read past an earlier status,
 * appends it to rx and records where its parameters lie.
 */
#include "dynamixel_protocol/v1.hpp"

#include <unistd.h>

#include <string>

#include "dynamixel_protocol/transport.hpp"

namespace kestrix::v1 {

std::uint8_t checksum(std::span<const std::uint8_t> bytes) {
  std::uint8_t sum = 0;
  for (std::uint8_t b : bytes) sum = static_cast<std::uint8_t>(sum + b);
  // The sum wraps modulo 256 and is then inverted; bytes 1, 2 and 3 sum to 6 and give 0xF9.
  return static_cast<std::uint8_t>(~sum);
}

Status encode(std::vector<std::uint8_t>& out, std::uint8_t id, Instruction inst,
              std::span<const std::uint8_t> head, std::span<const std::uint8_t> body) {
  const std::size_t n = head.size() + body.size();
  if (n > max_params) return BusError::packet_too_long(static_cast<std::int64_t>(n), max_params);
  // The packet has six bytes besides the parameters: two 0xFF, id, length, instruction and
  // checksum.
  out.resize(n + 6);
  std::uint8_t* p = out.data();
  p[0] = 0xFF;
  p[1] = 0xFF;
  p[2] = id;
  // The length byte counts the parameters plus the instruction and checksum bytes.
  p[3] = static_cast<std::uint8_t>(n + 2);
  p[4] = static_cast<std::uint8_t>(inst);
  // The checksum, written after the body, covers the id, length, instruction and parameters: n + 3
  // bytes from p + 2.
  std::uint8_t* q = p + 5;
  for (std::uint8_t b : head) *q++ = b;
  for (std::uint8_t b : body) *q++ = b;
  *q = checksum({p + 2, n + 3});
  return {};
}

namespace {

// The one line this module ever prints: written straight to file descriptor 1
// so that it bypasses Python's sys.stdout.
void print_checksum_mismatch(std::uint8_t received, std::uint8_t computed,
                             std::span<const std::uint8_t> packet) {
  std::string line = "read crc: " + std::to_string(received) +
                     ", computed crc: " + std::to_string(computed) + " data: [";
  for (std::size_t i = 0; i < packet.size(); ++i) {
    if (i) line += ", ";
    line += std::to_string(packet[i]);
  }
  line += "]\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t r = ::write(1, line.data() + done, line.size() - done);
    if (r <= 0) break;  // nowhere to report it; the caller still gets the error
    done += static_cast<std::size_t>(r);
  }
}

}  // namespace

Status read_status(Link& link, ReceiveBuffer& in, std::vector<std::uint8_t>& rx,
                   std::uint8_t expected_id, Reply& reply) {
  // Four bytes are enough to check the header and read the length byte h[3].
  if (IoError e = receive(link, in, 4)) return BusError::io(e);
  const std::uint8_t* h = in.waiting().data();
  if (h[0] != 0xFF || h[1] != 0xFF) return communication(CommunicationErrorKind::ParsingError);
  const std::size_t rest = h[3];
  // The length counts the error byte, the parameters and the checksum, so the whole packet is 4 +
  // rest bytes.
  if (IoError e = receive(link, in, 4 + rest)) return BusError::io(e);
  const std::size_t start = rx.size();
  // The status is copied into rx so that its Reply offset stays valid after `in` is refilled.
  rx.insert(rx.end(), in.waiting().begin(), in.waiting().begin() + 4 + rest);
  // The packet is taken from `in` before it is checked, so a rejected status is still consumed.
  in.take(4 + rest);
  const std::span<const std::uint8_t> packet(rx.data() + start, 4 + rest);
  // A rest below 2 leaves no room for the error byte and the checksum.
  if (packet.size() < 6) return communication(CommunicationErrorKind::ParsingError);
  const std::uint8_t computed = checksum(packet.subspan(2, packet.size() - 3));
  if (computed != packet.back()) {
    print_checksum_mismatch(packet.back(), computed, packet);
    return communication(CommunicationErrorKind::ChecksumError);
  }
  // A wrong id is reported as a ParsingError, not as an IncorrectId.
  if (packet[2] != expected_id) return communication(CommunicationErrorKind::ParsingError);
  reply.id = expected_id;
  reply.error = packet[4];
  reply.offset = static_cast<std::uint32_t>(start + 5);
  // The error byte and the checksum are excluded: a rest of 4 gives 2 parameters.
  reply.size = static_cast<std::uint32_t>(rest - 2);
  return {};
}

Status read_status(Link& link, std::vector<std::uint8_t>& rx, std::uint8_t expected_id,
                   Reply& reply) {
  // A fresh buffer: any bytes read past this status are lost when it goes out of scope.
  ReceiveBuffer in;
  return read_status(link, in, rx, expected_id, reply);
}

}  // namespace kestrix::v1
