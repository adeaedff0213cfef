// The Feetech servo protocol. Its frame is the Dynamixel 1.0 frame, so the
// framing, the status read and the send step are the 1.0 ones; what is
// Feetech's own is the meaning of the device error bits and the operations
// below, which never pause (the pause belongs to FeetechProtocolHandler).
#pragma once

#include <cstdint>
#include <span>

#include "bus_error.hpp"
#include "dynamixel_protocol/handler.hpp"
#include "dynamixel_protocol/packet.hpp"
#include "dynamixel_protocol/v1.hpp"
#include "serial/link.hpp"

namespace kestrix::feetech_protocol {

// The one-byte length field bounds every instruction, as on 1.0.
inline constexpr std::size_t max_params = v1::max_params;

// The device error bits of a validated Feetech status, in increasing bit
// order. Nothing in the module consults them: a reply with error bits set is a
// success.
inline ErrorFlags errors(const Reply& reply) {
  return decode_error_flags(Flavour::Feetech, reply.error);
}

// The seven operations on one port. They are the Dynamixel 1.0 operations,
// run through the same framing, status read and send step, except that none of
// them pauses and that a factory reset has no variant that keeps anything.
class Protocol {
 public:
  // Writes b.tx after draining stale input (the 1.0 send step).
  Status send_instruction_packet(Link& port, Buffers& b) const;
  // Takes one status for expected_id from b.received, receiving into it as
  // needed, and appends it to b.rx; a reply from another id is a parsing
  // error, and a bad checksum prints the mismatch line.
  Status read_status_packet(Link& port, Buffers& b, std::uint8_t expected_id, Reply& reply) const;

  // True when a valid status came back; only a failed send is an error.
  Status ping(Link& port, Buffers& b, std::uint8_t id, bool& answered) const {
    return v1_.ping(port, b, id, answered);
  }
  Status reboot(Link& port, Buffers& b, std::uint8_t id, bool& answered) const {
    return v1_.reboot(port, b, id, answered);
  }
  // The reply's parameters, whatever their count (b.params_of(reply)).
  Status read(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr, std::uint8_t length,
              Reply& reply) const {
    return v1_.read(port, b, id, addr, length, reply);
  }
  // A write to the broadcast id reads no status: no device answers it.
  Status write(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr,
               std::span<const std::uint8_t> data) const {
    return v1_.write(port, b, id, addr, data);
  }
  // The Feetech instruction has no parameter, so the flags cannot be honoured
  // here; the controllers refuse a true flag before calling this.
  Status factory_reset(Link& port, Buffers& b, std::uint8_t id, bool, bool) const {
    return v1_.factory_reset(port, b, id, false, false);
  }
  // One reply per id in b.replies, in the order of ids; the first failed
  // status read ends the operation and leaves b.replies empty.
  Status sync_read(Link& port, Buffers& b, std::span<const std::uint8_t> ids, std::uint8_t addr,
                   std::uint8_t length) const {
    return v1_.sync_read(port, b, ids, addr, length);
  }
  // values holds at least ids.size() rows of row_length bytes, back to back;
  // the rows beyond the ids are not sent. No status is read.
  Status sync_write(Link& port, Buffers& b, std::span<const std::uint8_t> ids, std::uint8_t addr,
                    std::span<const std::uint8_t> values, std::size_t row_length) const {
    return v1_.sync_write(port, b, ids, addr, values, row_length);
  }

 private:
  // Without a post delay: the pause is FeetechProtocolHandler's alone.
  DynamixelProtocolHandler v1_{std::nullopt, ProtocolVersion::V1};
};

}  // namespace kestrix::feetech_protocol
