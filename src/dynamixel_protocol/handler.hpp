// The seven bus operations of the Dynamixel-family controllers, on either
// protocol version. The handler knows addresses and byte counts, never what a
// register means.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bus_error.hpp"
#include "duration.hpp"
#include "dynamixel_protocol/packet.hpp"
#include "serial/link.hpp"

namespace kestrix {

enum class ProtocolVersion : std::uint8_t { V1 = 0, V2 = 1 };

class DynamixelProtocolHandler {
 public:
  DynamixelProtocolHandler(std::optional<Duration> post_delay, ProtocolVersion version)
      : post_delay_(post_delay), version_(version) {}

  ProtocolVersion version() const { return version_; }
  const std::optional<Duration>& post_delay() const { return post_delay_; }

  // True when a valid status came back; a failed status read is false, and
  // only a failed send is an error.
  Status ping(Link& port, Buffers& b, std::uint8_t id, bool& answered) const;
  Status reboot(Link& port, Buffers& b, std::uint8_t id, bool& answered) const;
  // The reply's parameters, whatever their count, land in `reply`
  // (b.params_of(reply)).
  Status read(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr, std::uint8_t length,
              Reply& reply) const;
  // A write to the broadcast id reads no status: no device answers it.
  Status write(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr,
               std::span<const std::uint8_t> data) const;
  Status factory_reset(Link& port, Buffers& b, std::uint8_t id, bool conserve_id_only,
                       bool conserve_id_and_baudrate) const;
  // One reply per id in b.replies, in the order of ids; the first failed
  // status read ends the operation.
  Status sync_read(Link& port, Buffers& b, std::span<const std::uint8_t> ids, std::uint8_t addr,
                   std::uint8_t length) const;
  // values holds at least ids.size() rows of row_length bytes, back to back;
  // the rows beyond the ids are not sent.
  Status sync_write(Link& port, Buffers& b, std::span<const std::uint8_t> ids, std::uint8_t addr,
                    std::span<const std::uint8_t> values, std::size_t row_length) const;

 private:
  Status encode(Buffers& b, std::uint8_t id, Instruction inst, std::span<const std::uint8_t> head,
                std::span<const std::uint8_t> body = {}) const;
  Status read_status(Link& port, Buffers& b, std::uint8_t id, Reply& reply) const;
  Status exchange(Link& port, Buffers& b, std::uint8_t id, Reply& reply) const;
  Status ping_like(Link& port, Buffers& b, Instruction inst, std::uint8_t id, bool& answered) const;
  void pause() const;

  std::optional<Duration> post_delay_;
  ProtocolVersion version_;
};

}  // namespace kestrix
