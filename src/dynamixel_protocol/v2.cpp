#include "dynamixel_protocol/v2.hpp"

#include <array>
#include <cstring>

#include "dynamixel_protocol/transport.hpp"

namespace kestrix::v2 {

namespace {

constexpr std::array<std::uint16_t, 256> make_crc_table() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i) {
    unsigned reg = i << 8;
    for (int bit = 0; bit < 8; ++bit) reg = (reg & 0x8000) ? (reg << 1) ^ 0x8005 : reg << 1;
    table[i] = static_cast<std::uint16_t>(reg);
  }
  return table;
}

constexpr auto crc_table = make_crc_table();
static_assert(crc_table[1] == 0x8005 && crc_table[2] == 0x800F && crc_table[255] == 0x0202);

// The register after a byte i and then a zero byte: two bytes take one step,
// as the CRC is linear and as wide as the two bytes.
constexpr std::array<std::uint16_t, 256> make_crc_table_2() {
  std::array<std::uint16_t, 256> table{};
  for (unsigned i = 0; i < 256; ++i)
    table[i] = static_cast<std::uint16_t>((crc_table[i] << 8) ^ crc_table[crc_table[i] >> 8]);
  return table;
}

constexpr auto crc_table_2 = make_crc_table_2();

}  // namespace

std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc) {
  std::size_t i = 0;
  for (; i + 2 <= bytes.size(); i += 2) {
    const unsigned x = crc ^ (unsigned{bytes[i]} << 8 | bytes[i + 1]);
    crc = static_cast<std::uint16_t>(crc_table_2[x >> 8] ^ crc_table[x & 0xFF]);
  }
  if (i < bytes.size())
    crc = static_cast<std::uint16_t>((crc << 8) ^ crc_table[((crc >> 8) ^ bytes[i]) & 0xFF]);
  return crc;
}

Status encode(std::vector<std::uint8_t>& out, std::uint8_t id, Instruction inst,
              std::span<const std::uint8_t> head, std::span<const std::uint8_t> body) {
  // Worst case every third byte gains a stuffing FD.
  const std::size_t n = head.size() + body.size();
  out.resize(8 + n + n / 3 + 2);
  std::uint8_t* p = out.data();
  p[0] = 0xFF;
  p[1] = 0xFF;
  p[2] = 0xFD;
  p[3] = 0x00;
  p[4] = id;
  p[7] = static_cast<std::uint8_t>(inst);
  std::size_t w = 8;
  unsigned ff_run = 0;  // FF bytes just before, in the unstuffed parameters
  auto put = [&](std::uint8_t b) {
    p[w++] = b;
    if (b == 0xFD && ff_run >= 2) p[w++] = 0xFD;
    ff_run = b == 0xFF ? ff_run + 1 : 0;
  };
  for (std::uint8_t b : head) put(b);
  for (std::uint8_t b : body) put(b);
  const std::size_t stuffed = w - 8;
  if (stuffed > max_params) {
    out.clear();
    return BusError::packet_too_long(static_cast<std::int64_t>(stuffed), max_params);
  }
  const std::size_t len = stuffed + 3;
  p[5] = static_cast<std::uint8_t>(len & 0xFF);
  p[6] = static_cast<std::uint8_t>(len >> 8);
  const std::uint16_t crc = crc16({p, w});
  p[w++] = static_cast<std::uint8_t>(crc & 0xFF);
  p[w++] = static_cast<std::uint8_t>(crc >> 8);
  out.resize(w);
  return {};
}

namespace {

// Removes the stuffing of the bytes from index 7 up to `end` in place and
// returns where they now end; a run is judged on the bytes as received.
std::size_t unstuff(std::uint8_t* p, std::size_t end) {
  std::size_t w = 7;
  std::uint8_t prev2 = 0, prev1 = 0;  // the raw bytes before r
  for (std::size_t r = 7; r < end; ++r) {
    const std::uint8_t b = p[r];
    p[w++] = b;
    if (b == 0xFD && prev1 == 0xFF && prev2 == 0xFF && r + 1 < end && p[r + 1] == 0xFD) {
      ++r;
      prev2 = prev1 = 0xFD;
      continue;
    }
    prev2 = prev1;
    prev1 = b;
  }
  return w;
}

}  // namespace

Status read_status(Link& link, ReceiveBuffer& in, std::vector<std::uint8_t>& rx,
                   std::uint8_t expected_id, Reply& reply) {
  if (IoError e = receive(link, in, 7)) return BusError::io(e);
  const std::uint8_t* h = in.waiting().data();
  if (h[0] != 0xFF || h[1] != 0xFF || h[2] != 0xFD || h[3] != 0x00)
    return communication(CommunicationErrorKind::ParsingError);
  const std::size_t len = h[5] | (std::size_t{h[6]} << 8);
  const std::size_t total = 7 + len;
  if (IoError e = receive(link, in, total)) return BusError::io(e);
  const std::size_t start = rx.size();
  rx.insert(rx.end(), in.waiting().begin(), in.waiting().begin() + total);
  in.take(total);
  std::uint8_t* p = rx.data() + start;
  if (total < 10) return communication(CommunicationErrorKind::ParsingError);
  const std::uint16_t received = static_cast<std::uint16_t>(p[total - 2] | (p[total - 1] << 8));
  if (crc16({p, total - 2}) != received)
    return communication(CommunicationErrorKind::ChecksumError);
  if (p[4] != expected_id)
    return BusError::communication(CommunicationErrorKind::IncorrectId, p[4], expected_id);
  if (p[7] != 0x55) return communication(CommunicationErrorKind::ParsingError);
  if (len < 4) return communication(CommunicationErrorKind::ParsingError);

  // Remove the stuffing of the status, error and parameter bytes in place:
  // FF FF FD FD reads as FF FF FD. Only a parameter byte can be a stuffed FD
  // (the status byte before them is 55), and most replies have none.
  const std::size_t end = total - 2;
  std::size_t w = end;
  if (std::memchr(p + 9, 0xFD, end - 9) != nullptr) w = unstuff(p, end);
  reply.id = expected_id;
  reply.error = p[8];
  reply.offset = static_cast<std::uint32_t>(start + 9);
  reply.size = static_cast<std::uint32_t>(w - 9);
  return {};
}

Status read_status(Link& link, std::vector<std::uint8_t>& rx, std::uint8_t expected_id,
                   Reply& reply) {
  ReceiveBuffer in;
  return read_status(link, in, rx, expected_id, reply);
}

}  // namespace kestrix::v2
