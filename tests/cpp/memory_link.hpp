// An in-memory Link: scripted input from the device, a record of everything
// the host does with the link, and injectable failures. Used by the unit tests
// and by the fuzzers, which feed it arbitrary input.
#pragma once

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "serial/link.hpp"

namespace kestrix_test {

class MemoryLink final : public kestrix::Link {
 public:
  // What a read finds when the input runs out before it is filled.
  enum class WhenDry : std::uint8_t {
    TimeOut,    // IoError{ETIMEDOUT}, as the serial port reports silence
    EndOfData,  // IoError::UnexpectedEof
  };

  MemoryLink() = default;
  explicit MemoryLink(std::span<const std::uint8_t> input, WhenDry dry = WhenDry::TimeOut)
      : when_dry(dry) {
    feed(input);
  }

  // Bytes the device has already sent: they are waiting before anything is
  // written.
  void feed(std::span<const std::uint8_t> input) {
    incoming.insert(incoming.end(), input.begin(), input.end());
  }

  // Bytes the device sends in answer to a write: each successful write
  // delivers the oldest queued answer.
  void answer(std::span<const std::uint8_t> reply) {
    answers.emplace_back(reply.begin(), reply.end());
  }

  // Everything written, in order, as one byte string.
  std::vector<std::uint8_t> written() const {
    std::vector<std::uint8_t> all;
    for (const auto& w : writes) all.insert(all.end(), w.begin(), w.end());
    return all;
  }

  std::size_t pending() const { return incoming.size(); }

  kestrix::IoError bytes_waiting(std::uint32_t& count) override {
    const unsigned index = calls.bytes_waiting++;
    trace += 'q';
    if (waiting_error && index >= waiting_fails_at) return waiting_error;
    if (flood_calls > 0) {
      --flood_calls;
      incoming.insert(incoming.end(), flood_bytes, flood_byte);
    }
    count = static_cast<std::uint32_t>(incoming.size());
    return {};
  }

  // Takes what there is; a read the input cannot fill consumes it all and
  // fails as configured by when_dry.
  kestrix::IoError read_exact(std::uint8_t* buffer, std::size_t n) override {
    ++calls.read_exact;
    trace += 'r';
    const std::size_t take = std::min(n, incoming.size());
    std::copy_n(incoming.begin(), take, buffer);
    incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(take));
    bytes_read += take;
    if (take < n)
      return when_dry == WhenDry::TimeOut ? kestrix::IoError{ETIMEDOUT}
                                          : kestrix::IoError{kestrix::IoError::UnexpectedEof};
    return {};
  }

  // Without chunks, takes just the min bytes the reader needs, as a read_exact
  // of them (as if the device sent each byte only when it was asked for).
  // With chunks, each read takes up to the next chunk size of what there is,
  // never more than the room, until it has min; the input running out first
  // fails as configured by when_dry.
  kestrix::IoError read_some(std::uint8_t* buffer, std::size_t min, std::size_t max,
                             std::size_t& got) override {
    got = 0;
    if (chunks.empty()) {
      const std::size_t before = bytes_read;
      const kestrix::IoError e = read_exact(buffer, min);
      got = bytes_read - before;
      return e;
    }
    while (got < min) {
      if (incoming.empty())
        return when_dry == WhenDry::TimeOut ? kestrix::IoError{ETIMEDOUT}
                                            : kestrix::IoError{kestrix::IoError::UnexpectedEof};
      ++calls.read_some;
      trace += 's';
      const std::size_t chunk = std::max<std::size_t>(1, chunks[next_chunk++ % chunks.size()]);
      const std::size_t take = std::min({chunk, max - got, incoming.size()});
      std::copy_n(incoming.begin(), take, buffer + got);
      incoming.erase(incoming.begin(), incoming.begin() + static_cast<std::ptrdiff_t>(take));
      bytes_read += take;
      got += take;
    }
    return {};
  }

  // A failed write records nothing and delivers no answer.
  kestrix::IoError write_all(const std::uint8_t* data, std::size_t n) override {
    ++calls.write_all;
    trace += 'w';
    if (write_error) return write_error;
    writes.emplace_back(data, data + n);
    if (!answers.empty()) {
      incoming.insert(incoming.end(), answers.front().begin(), answers.front().end());
      answers.pop_front();
    }
    return {};
  }

  // --- Script -------------------------------------------------------------
  std::deque<std::uint8_t> incoming;              // received, not yet read
  std::deque<std::vector<std::uint8_t>> answers;  // delivered one per write
  WhenDry when_dry = WhenDry::TimeOut;
  // How much of the input each read of a read_some finds, in turn and over
  // again; a size of 0 counts as 1. Empty: each read_some takes just what it
  // needs.
  std::vector<std::size_t> chunks;
  std::size_t next_chunk = 0;
  // Input that keeps arriving: each of the next flood_calls bytes_waiting
  // calls first receives flood_bytes more bytes of value flood_byte.
  unsigned flood_calls = 0;
  std::uint32_t flood_bytes = 1;
  std::uint8_t flood_byte = 0xAA;
  // bytes_waiting call number waiting_fails_at (from 0) and every later one
  // fail with waiting_error, when it is set.
  kestrix::IoError waiting_error{};
  unsigned waiting_fails_at = 0;
  // Every write fails with write_error, when it is set.
  kestrix::IoError write_error{};

  // --- Record -------------------------------------------------------------
  struct Calls {
    unsigned bytes_waiting = 0;
    unsigned read_exact = 0;
    unsigned read_some = 0;  // reads in chunks, each one wait and one read on a port
    unsigned write_all = 0;
  } calls;
  // One letter per call, in order: q bytes_waiting, r read_exact, s a read in
  // chunks, w write_all.
  std::string trace;
  std::vector<std::vector<std::uint8_t>> writes;  // the successful writes
  std::size_t bytes_read = 0;
};

}  // namespace kestrix_test
