// Instruction codes, decoded device error bits and the buffers one exchange
// works in. Nothing here touches the port.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace kestrix {

// The seven instructions this module ever sends; the wire codes are the same
// in Dynamixel 1.0, 2.0 and Feetech.
enum class Instruction : std::uint8_t {
  Ping = 0x01,
  Read = 0x02,
  Write = 0x03,
  FactoryReset = 0x06,
  Reboot = 0x08,
  SyncRead = 0x82,
  SyncWrite = 0x83,
};

inline constexpr std::uint8_t broadcast_id = 0xFE;

// One decoded device error bit; nothing consults them, a reply with error bits
// set is still a success.
using ErrorFlag = std::uint8_t;

struct ErrorFlags {
  std::array<ErrorFlag, 8> flags{};
  std::uint8_t count = 0;
  std::span<const ErrorFlag> view() const { return {flags.data(), count}; }
};

enum class Flavour : std::uint8_t { V1, V2, Feetech };

// Flags of a status error byte, in increasing bit order.
ErrorFlags decode_error_flags(Flavour flavour, std::uint8_t error_byte);

// Where one validated status packet lies in the receive buffer.
struct Reply {
  std::uint32_t offset = 0;  // of the first parameter byte
  std::uint32_t size = 0;    // parameter count
  std::uint8_t id = 0;
  std::uint8_t error = 0;
};

// What the link delivered and no status has taken yet: reads land here
// without the room being cleared first, and each status is taken from the
// front. Filled by receive() (transport.hpp).
struct ReceiveBuffer {
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t capacity = 0;
  std::size_t begin = 0;  // the first byte not yet taken
  std::size_t end = 0;    // one past the last byte received

  std::span<const std::uint8_t> waiting() const { return {bytes.get() + begin, end - begin}; }
  void take(std::size_t n) { begin += n; }
  void clear() { begin = end = 0; }
};

// Buffers reused by every exchange of one controller, so that the hot path
// allocates nothing once they have grown.
struct Buffers {
  std::vector<std::uint8_t> tx;       // the encoded instruction packet
  std::vector<std::uint8_t> rx;       // status packets as read
  std::vector<std::uint8_t> params;   // a sync write's device part
  std::vector<std::uint8_t> scratch;  // stale input being discarded
  ReceiveBuffer received;             // input not yet taken into rx
  std::vector<Reply> replies;

  std::span<const std::uint8_t> params_of(const Reply& r) const {
    return {rx.data() + r.offset, r.size};
  }
};

}  // namespace kestrix
