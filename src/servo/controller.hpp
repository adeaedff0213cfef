// A controller of one model: what a Python controller object owns (the
// model's protocol handler and the open port, with their buffers, behind one
// mutex), and every operation a method runs on it. Each operation holds the
// lock for its whole exchange: it codes the written values, runs one bus
// operation and decodes the reply, and hands back plain values or an error,
// so that the caller builds its results and raises after the release.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "bus_error.hpp"
#include "dynamixel_protocol/packet.hpp"
#include "serial/link.hpp"
#include "servo/register_coding.hpp"
#include "small_vector.hpp"

namespace kestrix {

template <class Model>
struct Controller {
  Controller(typename Model::Handler h, std::unique_ptr<Link> p)
      : handler(std::move(h)), port(std::move(p)) {}
  std::mutex inner;
  typename Model::Handler handler;
  std::unique_ptr<Link> port;
  Buffers buffers;
  std::vector<std::uint8_t> values;  // a sync write's encoded rows
};

// The values of a sync read, one per id; a typical call keeps them inline.
template <class Value>
using Values = SmallVector<Value, 32>;

namespace operation {

using Lock = std::lock_guard<std::mutex>;
using Ids = std::span<const std::uint8_t>;

template <class Model, std::size_t R, Family F>
using ValueOf = typename Coding<Model, R, F>::Value;

template <class Model, std::size_t R, Family F>
Status read(Controller<Model>& c, std::uint8_t id, ValueOf<Model, R, F>& value) {
  using V = Coding<Model, R, F>;
  Lock lock(c.inner);
  Reply reply;
  Status s = c.handler.read(*c.port, c.buffers, id, static_cast<std::uint8_t>(V::reg.addr),
                            V::reg.length, reply);
  if (!s) s = V::decode(c.buffers.params_of(reply), value);
  return s;
}

template <class Model, std::size_t R, Family F>
Status write(Controller<Model>& c, std::uint8_t id, const ValueOf<Model, R, F>& value) {
  using V = Coding<Model, R, F>;
  Lock lock(c.inner);
  std::array<std::uint8_t, V::reg.length> bytes{};
  if (Status s = V::encode(value, bytes.data())) return s;
  return c.handler.write(*c.port, c.buffers, id, static_cast<std::uint8_t>(V::reg.addr), bytes);
}

template <class Model, std::size_t R, Family F>
Status sync_read(Controller<Model>& c, Ids ids, Values<ValueOf<Model, R, F>>& values) {
  using V = Coding<Model, R, F>;
  Lock lock(c.inner);
  Status s = c.handler.sync_read(*c.port, c.buffers, ids, static_cast<std::uint8_t>(V::reg.addr),
                                 V::reg.length);
  for (std::size_t i = 0; !s && i < c.buffers.replies.size(); ++i) {
    typename V::Value v{};
    s = V::decode(c.buffers.params_of(c.buffers.replies[i]), v);
    values.push_back(v);
  }
  return s;
}

// Every value is converted, also those beyond the ids, before anything is
// sent; only the rows that pair with an id go out.
template <class Model, std::size_t R, Family F>
Status sync_write(Controller<Model>& c, Ids ids, std::span<const ValueOf<Model, R, F>> values) {
  using V = Coding<Model, R, F>;
  Lock lock(c.inner);
  c.values.resize(values.size() * V::reg.length);
  for (std::size_t i = 0; i < values.size(); ++i)
    if (Status s = V::encode(values[i], c.values.data() + i * V::reg.length)) return s;
  return c.handler.sync_write(*c.port, c.buffers, ids, static_cast<std::uint8_t>(V::reg.addr),
                              c.values, V::reg.length);
}

template <class Model>
Status ping(Controller<Model>& c, std::uint8_t id, bool& answered) {
  Lock lock(c.inner);
  return c.handler.ping(*c.port, c.buffers, id, answered);
}

template <class Model>
Status reboot(Controller<Model>& c, std::uint8_t id, bool& answered) {
  Lock lock(c.inner);
  return c.handler.reboot(*c.port, c.buffers, id, answered);
}

// A model whose factory reset keeps nothing (Model::factory_reset_keeps_nothing)
// refuses a request to keep the id or the baud rate itself, after locking and
// before anything is sent.
template <class Model>
constexpr bool refuses_conserving_reset() {
  if constexpr (requires { Model::factory_reset_keeps_nothing; })
    return Model::factory_reset_keeps_nothing;
  return false;
}

template <class Model>
Status factory_reset(Controller<Model>& c, std::uint8_t id, bool keep_id, bool keep_id_and_baud) {
  Lock lock(c.inner);
  if (refuses_conserving_reset<Model>() && (keep_id || keep_id_and_baud))
    return communication(CommunicationErrorKind::Unsupported);
  return c.handler.factory_reset(*c.port, c.buffers, id, keep_id, keep_id_and_baud);
}

// The reply's parameter bytes, whatever their count.
template <class Model>
Status read_raw_data(Controller<Model>& c, std::uint8_t id, std::uint8_t addr, std::uint8_t length,
                     SmallVector<std::uint8_t, 64>& bytes) {
  Lock lock(c.inner);
  Reply reply;
  const Status s = c.handler.read(*c.port, c.buffers, id, addr, length, reply);
  if (!s)
    for (std::uint8_t b : c.buffers.params_of(reply)) bytes.push_back(b);
  return s;
}

template <class Model>
Status write_raw_data(Controller<Model>& c, std::uint8_t id, std::uint8_t addr,
                      std::span<const std::uint8_t> data) {
  Lock lock(c.inner);
  return c.handler.write(*c.port, c.buffers, id, addr, data);
}

// Each reply's parameter bytes, back to back in `flat`, and their counts.
template <class Model>
Status sync_read_raw_data(Controller<Model>& c, Ids ids, std::uint8_t addr, std::uint8_t length,
                          std::string& flat, SmallVector<std::uint32_t, 32>& sizes) {
  Lock lock(c.inner);
  const Status s = c.handler.sync_read(*c.port, c.buffers, ids, addr, length);
  if (!s)
    for (const Reply& r : c.buffers.replies) {
      const auto p = c.buffers.params_of(r);
      flat.append(reinterpret_cast<const char*>(p.data()), p.size());
      sizes.push_back(r.size);
    }
  return s;
}

template <class Model>
Status sync_write_raw_data(Controller<Model>& c, Ids ids, std::uint8_t addr,
                           std::span<const std::uint8_t> rows, std::size_t row_length) {
  Lock lock(c.inner);
  return c.handler.sync_write(*c.port, c.buffers, ids, addr, rows, row_length);
}

}  // namespace operation
}  // namespace kestrix
