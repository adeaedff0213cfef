// The byte link the protocol transport runs over: the serial port in
// production, an in-memory link in unit tests and fuzzers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace kestrix {

// An error of the link: an errno value, or one of the link's own conditions.
struct IoError {
  enum Code : int {
    None = 0,
    UnexpectedEof = -1,    // the device reported end of data mid-read
    LockHeld = -2,         // another descriptor holds the advisory lock
    SettingsMismatch = -3  // the terminal did not keep the settings written
  };
  int code = None;

  explicit operator bool() const { return code != None; }
  std::string text() const;
};

class Link {
 public:
  virtual ~Link() = default;
  // Bytes received and not yet read; never blocks.
  virtual IoError bytes_waiting(std::uint32_t& count) = 0;
  // Fills exactly n bytes; each wait for input is bounded by the time-out.
  virtual IoError read_exact(std::uint8_t* buffer, std::size_t n) = 0;
  // Fills at least min bytes and at most max, and tells in `got` how many it
  // took, also when it fails. Each wait for input is bounded by the time-out
  // and followed by one read of all that has arrived, up to the room left, so
  // that statuses arriving together cost one read and not one per field.
  virtual IoError read_some(std::uint8_t* buffer, std::size_t min, std::size_t max,
                            std::size_t& got) = 0;
  // Writes every byte; each wait for the port to accept output is bounded.
  virtual IoError write_all(const std::uint8_t* data, std::size_t n) = 0;
};

}  // namespace kestrix
