// The handler each Feetech controller holds: the Feetech Protocol plus the
// optional pause after a register read or write. It offers the same
// operations, with the same signatures, as DynamixelProtocolHandler, so the
// generated controller classes drive either.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "bus_error.hpp"
#include "duration.hpp"
#include "dynamixel_protocol/packet.hpp"
#include "feetech_protocol/feetech.hpp"
#include "serial/link.hpp"

namespace kestrix {

class FeetechProtocolHandler {
 public:
  explicit FeetechProtocolHandler(std::optional<Duration> post_delay) : post_delay_(post_delay) {}

  const std::optional<Duration>& post_delay() const { return post_delay_; }
  const feetech_protocol::Protocol& protocol() const { return protocol_; }

  // The read step: the protocol's read, then the pause whatever the outcome.
  Status read(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr, std::uint8_t length,
              Reply& reply) const {
    const Status s = protocol_.read(port, b, id, addr, length, reply);
    pause();
    return s;
  }

  // The protocol's write, then the pause only when it succeeded.
  Status write(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr,
               std::span<const std::uint8_t> data) const {
    const Status s = protocol_.write(port, b, id, addr, data);
    if (!s) pause();
    return s;
  }

  // The other operations never pause.
  Status ping(Link& port, Buffers& b, std::uint8_t id, bool& answered) const {
    return protocol_.ping(port, b, id, answered);
  }
  Status reboot(Link& port, Buffers& b, std::uint8_t id, bool& answered) const {
    return protocol_.reboot(port, b, id, answered);
  }
  Status factory_reset(Link& port, Buffers& b, std::uint8_t id, bool conserve_id_only,
                       bool conserve_id_and_baudrate) const {
    return protocol_.factory_reset(port, b, id, conserve_id_only, conserve_id_and_baudrate);
  }
  Status sync_read(Link& port, Buffers& b, std::span<const std::uint8_t> ids, std::uint8_t addr,
                   std::uint8_t length) const {
    return protocol_.sync_read(port, b, ids, addr, length);
  }
  Status sync_write(Link& port, Buffers& b, std::span<const std::uint8_t> ids, std::uint8_t addr,
                    std::span<const std::uint8_t> values, std::size_t row_length) const {
    return protocol_.sync_write(port, b, ids, addr, values, row_length);
  }

 private:
  void pause() const {
    if (post_delay_) sleep_for(*post_delay_);
  }

  std::optional<Duration> post_delay_;
  feetech_protocol::Protocol protocol_;
};

}  // namespace kestrix
