// Fuzzes the reading of status packets: whatever a device sends back to a
// read, a sync read or a ping, cut across reads however it may be, the
// handler must return a value or an error, never read out of bounds, and
// never hand out a reply outside its buffer.
// Every outcome is also checked against a plain second reading of the same
// bytes, written apart from the production code (its own checksum, CRC and
// unstuffing), so that a wrong answer is a finding as much as a crash is.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dynamixel_protocol/handler.hpp"
#include "dynamixel_protocol/transport.hpp"
#include "feetech_protocol/handler.hpp"
#include "memory_link.hpp"

using namespace kestrix;

namespace {

void require(bool ok) {
  if (!ok) std::abort();
}

void check_replies(const Buffers& b) {
  for (const Reply& r : b.replies) require(std::size_t{r.offset} + r.size <= b.rx.size());
}

// The id a request goes to (a sync read's first id): 1, which the seeds use,
// and ids that look like header, status or broadcast bytes.
constexpr std::uint8_t first_ids[] = {1, 0, 0xFD, 0xFE, 0xFF, 0x55, 7, 0xFC};

// What one status read should give: an empty error and the parameters, or
// the error's text ("io" for input that ran out).
struct Expected {
  std::string error;
  std::vector<std::uint8_t> params;
};

// The device's bytes as the reference reading consumes them: a read that
// cannot be filled takes everything, like the in-memory link.
struct Stream {
  std::span<const std::uint8_t> bytes;
  std::size_t at = 0;
  bool take(std::size_t n, std::vector<std::uint8_t>& out) {
    if (bytes.size() - at < n) {
      at = bytes.size();
      return false;
    }
    out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
               bytes.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return true;
  }
};

std::uint16_t reference_crc(const std::vector<std::uint8_t>& bytes, std::size_t n) {
  std::uint16_t crc = 0;
  for (std::size_t i = 0; i < n; ++i) {
    crc ^= static_cast<std::uint16_t>(bytes[i] << 8);
    for (int bit = 0; bit < 8; ++bit)
      crc = static_cast<std::uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x8005 : crc << 1);
  }
  return crc;
}

Expected reference_v1(Stream& in, std::uint8_t id) {
  std::vector<std::uint8_t> p;
  if (!in.take(4, p)) return {"io", {}};
  if (p[0] != 0xFF || p[1] != 0xFF) return {"Parsing error", {}};
  if (!in.take(p[3], p)) return {"io", {}};
  if (p.size() < 6) return {"Parsing error", {}};
  unsigned sum = 0;
  for (std::size_t i = 2; i + 1 < p.size(); ++i) sum += p[i];
  if (static_cast<std::uint8_t>(~sum) != p.back()) return {"Checksum error", {}};
  if (p[2] != id) return {"Parsing error", {}};
  return {"", {p.begin() + 5, p.end() - 1}};
}

Expected reference_v2(Stream& in, std::uint8_t id) {
  std::vector<std::uint8_t> p;
  if (!in.take(7, p)) return {"io", {}};
  if (p[0] != 0xFF || p[1] != 0xFF || p[2] != 0xFD || p[3] != 0x00) return {"Parsing error", {}};
  const std::size_t len = p[5] | (std::size_t{p[6]} << 8);
  if (!in.take(len, p)) return {"io", {}};
  if (p.size() < 10) return {"Parsing error", {}};
  if (reference_crc(p, p.size() - 2) != (p[p.size() - 2] | (p[p.size() - 1] << 8)))
    return {"Checksum error", {}};
  if (p[4] != id)
    return {"Incorrect id (" + std::to_string(id) + " instead of " + std::to_string(p[4]) + ")",
            {}};
  if (p[7] != 0x55 || len < 4) return {"Parsing error", {}};
  // Unstuffing judged on the bytes as received: FF FF FD FD gives FF FF FD.
  std::vector<std::uint8_t> payload;
  const std::size_t end = p.size() - 2;
  for (std::size_t i = 7; i < end; ++i) {
    payload.push_back(p[i]);
    if (i >= 9 && p[i - 2] == 0xFF && p[i - 1] == 0xFF && p[i] == 0xFD && i + 1 < end &&
        p[i + 1] == 0xFD)
      ++i;
  }
  return {"", {payload.begin() + 2, payload.end()}};
}

std::string outcome(const Status& s) {
  if (!s) return "";
  return s.kind() == BusError::Kind::Io ? "io" : s.text();
}

template <class Handler>
void exercise(const Handler& handler, bool v2, std::uint8_t op, std::uint8_t first_id,
              std::uint8_t id_count, const std::vector<std::size_t>& chunks,
              std::span<const std::uint8_t> device) {
  kestrix_test::MemoryLink link;
  link.chunks = chunks;
  link.answer(device);
  // The buffers are reused from call to call: start from what an earlier,
  // longer exchange left behind, unread input that looks like a status
  // included.
  Buffers buffers;
  buffers.rx.assign(300, 0xEE);
  buffers.replies.push_back(Reply{290, 10, 9, 0});
  static constexpr std::uint8_t left[] = {0xFF, 0xFF, 0xFD, 0x00, 0x01, 0xFF, 0xFF, 0x01, 0x02};
  kestrix_test::MemoryLink earlier(left);
  earlier.chunks = {sizeof left};
  require(!receive(earlier, buffers.received, 1));
  Stream in{device};
  auto reference = [&](std::uint8_t id) {
    return v2 ? reference_v2(in, id) : reference_v1(in, id);
  };
  switch (op) {
    case 0: {
      Reply reply;
      const Status s = handler.read(link, buffers, first_id, 132, 4, reply);
      const Expected e = reference(first_id);
      require(outcome(s) == e.error);
      if (!s) {
        require(std::size_t{reply.offset} + reply.size <= buffers.rx.size());
        const auto got = buffers.params_of(reply);
        require(std::equal(got.begin(), got.end(), e.params.begin(), e.params.end()));
      }
      break;
    }
    case 1: {
      std::uint8_t ids[8];
      for (std::uint8_t i = 0; i < id_count; ++i) ids[i] = static_cast<std::uint8_t>(first_id + i);
      const Status s = handler.sync_read(link, buffers, {ids, id_count}, 0, 2);
      require(s ? buffers.replies.empty() : buffers.replies.size() == id_count);
      check_replies(buffers);
      Expected e;
      for (std::uint8_t i = 0; i < id_count; ++i) {
        e = reference(ids[i]);
        if (!e.error.empty()) break;
        const auto got = buffers.params_of(buffers.replies[i]);
        require(std::equal(got.begin(), got.end(), e.params.begin(), e.params.end()));
      }
      require(outcome(s) == e.error);
      break;
    }
    case 2: {
      bool answered = false;
      require(!handler.ping(link, buffers, first_id, answered));
      require(answered == reference(first_id).error.empty());
      break;
    }
    default: {
      // Leftover input ahead of the request: drained, then the reply read.
      link.feed(device.subspan(0, device.size() / 2));
      Reply reply;
      if (!handler.read(link, buffers, first_id, 0, 2, reply))
        require(std::size_t{reply.offset} + reply.size <= buffers.rx.size());
      break;
    }
  }
}

// Rewrites the checksum or CRC of every frame the status reads will take from
// `device`, frame after frame as they consume it, so that the search gets past
// the checksum test, which random bytes almost never pass, to the id, status
// byte, length and unstuffing tests behind it.
void seal(bool v2, std::vector<std::uint8_t>& device) {
  const std::size_t head = v2 ? 7 : 4;
  for (std::size_t at = 0; at + head <= device.size();) {
    std::uint8_t* f = device.data() + at;
    const std::size_t total = v2 ? head + (f[5] | (std::size_t{f[6]} << 8)) : head + f[3];
    if (total > device.size() - at) return;
    if (v2 && total >= 10) {
      const std::uint16_t crc = reference_crc({f, f + total}, total - 2);
      f[total - 2] = static_cast<std::uint8_t>(crc & 0xFF);
      f[total - 1] = static_cast<std::uint8_t>(crc >> 8);
    } else if (!v2 && total >= 6) {
      unsigned sum = 0;
      for (std::size_t i = 2; i + 1 < total; ++i) sum += f[i];
      f[total - 1] = static_cast<std::uint8_t>(~sum);
    }
    at += total;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The drain's 5 ms pauses would only slow the search down, and the
  // checksum-mismatch lines on standard output would flood the log.
  set_sleep_function([](const Duration&) {});
  const int null = open("/dev/null", O_WRONLY);
  if (null >= 0) dup2(null, 1);
  return 0;
}

// data[0]: protocol (% 3), operation (/ 3 % 4) and first id (/ 12 % 8);
// data[1]: the number of ids of a sync read (% 8) and whether the frames get
// their checksums made right (& 0x80);
// data[2] and data[3]: how the device's bytes reach the reads. With data[2]
// 0, each read takes just what the status read needs. Otherwise the reads
// find data[2] bytes, then data[3] (0: all there is), then data[2] again and
// so on, so that the statuses are cut at any point and come several in one
// read;
// the rest is the device.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint8_t op = (data[0] / 3) % 4;
  const std::uint8_t first_id = first_ids[(data[0] / 12) % 8];
  const std::uint8_t id_count = data[1] % 8;
  std::vector<std::size_t> chunks;
  if (data[2] != 0) chunks = {data[2], data[3] == 0 ? std::size_t{1} << 20 : data[3]};
  std::vector<std::uint8_t> bytes(data + 4, data + size);
  if (data[1] & 0x80) seal(data[0] % 3 == 1, bytes);
  const std::span<const std::uint8_t> device(bytes);
  switch (data[0] % 3) {
    case 0:
      exercise(DynamixelProtocolHandler(std::nullopt, ProtocolVersion::V1), false, op, first_id,
               id_count, chunks, device);
      break;
    case 1:
      exercise(DynamixelProtocolHandler(std::nullopt, ProtocolVersion::V2), true, op, first_id,
               id_count, chunks, device);
      break;
    default:
      exercise(FeetechProtocolHandler(std::nullopt), false, op, first_id, id_count, chunks, device);
      break;
  }
  return 0;
}
