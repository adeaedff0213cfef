// Fuzzes the building of sync-write and sync-read packets from arbitrary ids
// and values: either the request is refused before anything is written, or
// exactly one well-formed frame goes out that decodes back to the request.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dynamixel_protocol/handler.hpp"
#include "dynamixel_protocol/v1.hpp"
#include "dynamixel_protocol/v2.hpp"
#include "feetech_protocol/handler.hpp"
#include "memory_link.hpp"

using namespace kestrix;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

// The instruction and parameters a written frame carries, checked against
// its framing; aborts on any malformed frame.
std::vector<std::uint8_t> payload_of(ProtocolVersion version, const std::vector<std::uint8_t>& f) {
  if (version == ProtocolVersion::V1) {
    require(f.size() >= 6 && f[0] == 0xFF && f[1] == 0xFF && f[2] == broadcast_id);
    require(f[3] == f.size() - 4);
    require(v1::checksum({f.data() + 2, f.size() - 3}) == f.back());
    return {f.begin() + 4, f.end() - 1};
  }
  require(f.size() >= 10 && f[0] == 0xFF && f[1] == 0xFF && f[2] == 0xFD && f[3] == 0);
  require(f[4] == broadcast_id);
  require(std::size_t{f[5]} + (std::size_t{f[6]} << 8) == f.size() - 7);
  const std::uint16_t crc = static_cast<std::uint16_t>(f[f.size() - 2] | (f[f.size() - 1] << 8));
  require(v2::crc16({f.data(), f.size() - 2}) == crc);
  // Undo the stuffing: every FD completing FF FF FD on the wire must be
  // followed by its twin, which is dropped.
  std::vector<std::uint8_t> out;
  out.reserve(f.size());
  std::uint8_t prev2 = 0, prev1 = 0;
  for (std::size_t i = 7; i < f.size() - 2; ++i) {
    const std::uint8_t b = f[i];
    out.push_back(b);
    if (b == 0xFD && prev1 == 0xFF && prev2 == 0xFF) {
      require(i + 1 < f.size() - 2 && f[i + 1] == 0xFD);
      ++i;
      prev2 = prev1 = 0xFD;
      continue;
    }
    prev2 = prev1;
    prev1 = b;
  }
  return out;
}

template <class Handler>
Status send(const Handler& handler, Link& link, bool write, std::span<const std::uint8_t> ids,
            std::uint8_t addr, std::span<const std::uint8_t> values, std::size_t row) {
  Buffers buffers;
  return write ? handler.sync_write(link, buffers, ids, addr, values, row)
               : handler.sync_read(link, buffers, ids, addr, static_cast<std::uint8_t>(row));
}

}  // namespace

// data[0]: protocol (% 3), sync write or sync read (/ 3 & 1) and row size
// (/ 6 & 1: short rows of data[2] % 9 bytes, or long ones of data[2] * 256 +
// data[1] bytes, which reach the limits of both length fields); data[1]: the
// address; data[3]: the number of ids. Then the ids, then the row bytes,
// repeated as needed to fill every row.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  // Feetech frames are Dynamixel 1.0 frames.
  const int protocol = data[0] % 3;  // 0 Dynamixel 1.0, 1 Dynamixel 2.0, 2 Feetech
  const auto version = protocol == 1 ? ProtocolVersion::V2 : ProtocolVersion::V1;
  const bool write = (data[0] / 3) & 1;
  const bool long_rows = (data[0] / 6) & 1;
  const std::uint8_t addr = data[1];
  const std::size_t row = long_rows ? std::size_t{data[2]} << 8 | data[1] : data[2] % 9;
  // Long rows with many ids would only make the run slow.
  const std::size_t ids_count =
      std::min<std::size_t>({data[3], size - 4, long_rows ? std::size_t{2} : std::size_t{255}});
  const std::span<const std::uint8_t> ids(data + 4, ids_count);
  const std::span<const std::uint8_t> pattern(data + 4 + ids_count, size - 4 - ids_count);
  std::vector<std::uint8_t> values(ids_count * row);
  for (std::size_t at = 0; at < values.size() && !pattern.empty(); at += pattern.size())
    std::copy_n(pattern.begin(), std::min(pattern.size(), values.size() - at),
                values.begin() + static_cast<std::ptrdiff_t>(at));
  // A sync read's length field is one byte.
  if (!write && row > 0xFF) return 0;

  kestrix_test::MemoryLink link;
  const Status s = protocol == 2 ? send(FeetechProtocolHandler(std::nullopt), link, write, ids,
                                        addr, values, row)
                                 : send(DynamixelProtocolHandler(std::nullopt, version), link,
                                        write, ids, addr, values, row);
  std::vector<std::uint8_t> expected{write ? std::uint8_t{0x83} : std::uint8_t{0x82}, addr};
  if (version == ProtocolVersion::V2) expected.push_back(0);
  expected.push_back(static_cast<std::uint8_t>(row & 0xFF));
  if (version == ProtocolVersion::V2) expected.push_back(static_cast<std::uint8_t>(row >> 8));
  if (write) {
    for (std::size_t i = 0; i < ids_count; ++i) {
      expected.push_back(ids[i]);
      expected.insert(expected.end(), values.begin() + static_cast<std::ptrdiff_t>(i * row),
                      values.begin() + static_cast<std::ptrdiff_t>((i + 1) * row));
    }
  } else {
    expected.insert(expected.end(), ids.begin(), ids.end());
  }
  // What the length field has to describe: the parameters, on 2.0 once stuffed.
  std::size_t on_wire = expected.size() - 1;
  if (version == ProtocolVersion::V2)
    for (std::size_t i = 2; i < expected.size(); ++i)
      on_wire += expected[i - 2] == 0xFF && expected[i - 1] == 0xFF && expected[i] == 0xFD;
  const std::size_t allowed = version == ProtocolVersion::V2 ? 65532 : 253;

  // Refused exactly when the frame cannot describe the request, and then with
  // nothing written.
  if (link.writes.empty()) {
    require(s.kind() == BusError::Kind::PacketTooLong && s.is_invalid_request());
    require(on_wire > allowed);
    require(s.text() == "packet too long: " + std::to_string(on_wire) +
                            " parameter bytes, the protocol allows " + std::to_string(allowed));
    return 0;
  }
  // A sync read then waits for replies that never come.
  require(on_wire <= allowed && (!write || !s));
  require(link.writes.size() == 1);
  require(payload_of(version, link.writes[0]) == expected);
  return 0;
}
