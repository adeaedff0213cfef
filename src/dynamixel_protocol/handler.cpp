/*
 * Builds each bus operation from the same three steps: encode the instruction into b.tx with the
 * version's encoder, send it after the transport drains stale input, then read the status packets
 * it asks for into b.rx. Only encode and read_status branch on version_; the rest is shared. The
 * Buffers belong to the caller and are reused, so every operation that reads clears b.rx after
 * sending, and Reply offsets from an earlier operation no longer hold. The optional post delay
 * follows read and successful writes only.
 */
#include "dynamixel_protocol/handler.hpp"

#include "dynamixel_protocol/transport.hpp"
#include "dynamixel_protocol/v1.hpp"
#include "dynamixel_protocol/v2.hpp"

namespace kestrix {

Status DynamixelProtocolHandler::encode(Buffers& b, std::uint8_t id, Instruction inst,
                                        std::span<const std::uint8_t> head,
                                        std::span<const std::uint8_t> body) const {
  return version_ == ProtocolVersion::V1 ? v1::encode(b.tx, id, inst, head, body)
                                         : v2::encode(b.tx, id, inst, head, body);
}

Status DynamixelProtocolHandler::read_status(Link& port, Buffers& b, std::uint8_t id,
                                             Reply& reply) const {
  // b.received is passed along so that bytes read past one status stay available to the next
  // read_status of the same operation.
  return version_ == ProtocolVersion::V1 ? v1::read_status(port, b.received, b.rx, id, reply)
                                         : v2::read_status(port, b.received, b.rx, id, reply);
}

// Sends b.tx and reads the one status packet it asks for.
Status DynamixelProtocolHandler::exchange(Link& port, Buffers& b, std::uint8_t id,
                                          Reply& reply) const {
  if (Status s = send_instruction_packet(port, b)) return s;
  // Reply offsets count from the start of rx, and read_status appends to it, so it must start
  // empty.
  b.rx.clear();
  return read_status(port, b, id, reply);
}

void DynamixelProtocolHandler::pause() const {
  if (post_delay_) sleep_for(*post_delay_);
}

Status DynamixelProtocolHandler::ping_like(Link& port, Buffers& b, Instruction inst,
                                           std::uint8_t id, bool& answered) const {
  if (Status s = encode(b, id, inst, {})) return s;
  if (Status s = send_instruction_packet(port, b)) return s;
  b.rx.clear();
  Reply reply;
  // Any failed status read, whether a timeout, bad checksum or wrong id, only sets answered to
  // false. The operation itself still succeeds.
  answered = !read_status(port, b, id, reply);
  return {};
}

Status DynamixelProtocolHandler::ping(Link& port, Buffers& b, std::uint8_t id,
                                      bool& answered) const {
  return ping_like(port, b, Instruction::Ping, id, answered);
}

Status DynamixelProtocolHandler::reboot(Link& port, Buffers& b, std::uint8_t id,
                                        bool& answered) const {
  return ping_like(port, b, Instruction::Reboot, id, answered);
}

Status DynamixelProtocolHandler::read(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr,
                                      std::uint8_t length, Reply& reply) const {
  // Protocol 1.0 takes a one-byte address and length; 2.0 takes both as little-endian 16-bit
  // words, whose high bytes are zero here.
  const std::uint8_t p1[] = {addr, length};
  const std::uint8_t p2[] = {addr, 0, length, 0};
  Status s = version_ == ProtocolVersion::V1 ? encode(b, id, Instruction::Read, p1)
                                             : encode(b, id, Instruction::Read, p2);
  if (s) return s;
  s = exchange(port, b, id, reply);
  // The pause runs whether or not the exchange succeeded, unlike write, which returns before
  // pausing on failure.
  pause();
  return s;
}

Status DynamixelProtocolHandler::write(Link& port, Buffers& b, std::uint8_t id, std::uint8_t addr,
                                       std::span<const std::uint8_t> data) const {
  const std::uint8_t p1[] = {addr};
  // Only the address goes in the head on 2.0, widened to 16 bits; the data itself is the body.
  const std::uint8_t p2[] = {addr, 0};
  Status s = version_ == ProtocolVersion::V1 ? encode(b, id, Instruction::Write, p1, data)
                                             : encode(b, id, Instruction::Write, p2, data);
  if (s) return s;
  Reply reply;
  // No device answers a broadcast, so there is no status to wait for.
  if (Status e =
          id == broadcast_id ? send_instruction_packet(port, b) : exchange(port, b, id, reply))
    return e;
  pause();
  return {};
}

Status DynamixelProtocolHandler::factory_reset(Link& port, Buffers& b, std::uint8_t id,
                                               bool conserve_id_only,
                                               bool conserve_id_and_baudrate) const {
  Status s;
  if (version_ == ProtocolVersion::V1) {
    // Protocol 1.0 has no variant that keeps anything.
    if (conserve_id_only || conserve_id_and_baudrate)
      return communication(CommunicationErrorKind::Unsupported);
    s = encode(b, id, Instruction::FactoryReset, {});
  } else {
    // When both flags are set, keeping id and baud rate (0x02) wins over keeping only the id
    // (0x01); 0xFF is sent when neither is kept.
    const std::uint8_t mode = conserve_id_and_baudrate ? 0x02 : conserve_id_only ? 0x01 : 0xFF;
    const std::uint8_t p[] = {mode};
    s = encode(b, id, Instruction::FactoryReset, p);
  }
  if (s) return s;
  Reply reply;
  // Unlike read and write, no post delay follows a factory reset.
  return exchange(port, b, id, reply);
}

Status DynamixelProtocolHandler::sync_read(Link& port, Buffers& b,
                                           std::span<const std::uint8_t> ids, std::uint8_t addr,
                                           std::uint8_t length) const {
  const std::uint8_t p1[] = {addr, length};
  const std::uint8_t p2[] = {addr, 0, length, 0};
  // The instruction goes to the broadcast id, with the requested ids as the body after the address
  // and length head.
  Status s = version_ == ProtocolVersion::V1
                 ? encode(b, broadcast_id, Instruction::SyncRead, p1, ids)
                 : encode(b, broadcast_id, Instruction::SyncRead, p2, ids);
  if (s) return s;
  if (Status e = send_instruction_packet(port, b)) return e;
  b.rx.clear();
  b.replies.clear();
  // Statuses must come back in the order of ids: read_status checks each one against the id
  // expected at that position.
  for (std::uint8_t id : ids) {
    Reply reply;
    if (Status e = read_status(port, b, id, reply)) {
      // Cleared on failure, so the caller never sees replies from only part of the ids.
      b.replies.clear();
      return e;
    }
    b.replies.push_back(reply);
  }
  return {};
}

Status DynamixelProtocolHandler::sync_write(Link& port, Buffers& b,
                                            std::span<const std::uint8_t> ids, std::uint8_t addr,
                                            std::span<const std::uint8_t> values,
                                            std::size_t row_length) const {
  // The device part: each id followed by its row.
  b.params.resize(ids.size() * (row_length + 1));
  // Each id byte is followed by its row; for example, 3 ids with row_length 4 fill 15 bytes.
  std::uint8_t* q = b.params.data();
  for (std::size_t i = 0; i < ids.size(); ++i) {
    *q++ = ids[i];
    const std::uint8_t* row = values.data() + i * row_length;
    q = std::copy(row, row + row_length, q);
  }
  Status s;
  if (version_ == ProtocolVersion::V1) {
    const std::uint8_t head[] = {addr, static_cast<std::uint8_t>(row_length)};
    s = encode(b, broadcast_id, Instruction::SyncWrite, head, b.params);
  } else {
    // On 2.0 the row length is a little-endian 16-bit word.
    const std::uint8_t head[] = {addr, 0, static_cast<std::uint8_t>(row_length & 0xFF),
                                 static_cast<std::uint8_t>(row_length >> 8)};
    s = encode(b, broadcast_id, Instruction::SyncWrite, head, b.params);
  }
  if (s) return s;
  // A sync write reads no status and takes no post delay.
  return send_instruction_packet(port, b);
}

}  // namespace kestrix
