// The one error value every bus operation and value conversion returns.
// Only its text crosses to Python (and, for a request that can never be sent,
// the choice of ValueError over RuntimeError).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "serial/link.hpp"

namespace kestrix {

enum class CommunicationErrorKind : std::uint8_t {
  ChecksumError,
  ParsingError,
  TimeoutError,
  IncorrectId,
  Unsupported,
};

// A value that does not fit its register encoding.
struct ConversionRangeError {
  std::string_view what;
  std::int64_t value;
  std::int64_t min;
  std::int64_t max;
};

class BusError {
 public:
  enum class Kind : std::uint8_t {
    None,
    Communication,
    ConversionRange,
    Io,
    NotANumber,     // NaN given to a converted position write
    PacketTooLong,  // the request does not fit the frame's length field
    ReplyLength,    // a reply of another width than the register's
  };

  BusError() = default;
  static BusError communication(CommunicationErrorKind k, std::uint8_t received = 0,
                                std::uint8_t expected = 0) {
    BusError e(Kind::Communication);
    e.comm_ = k;
    e.a_ = received;
    e.b_ = expected;
    return e;
  }
  static BusError io(IoError io) {
    BusError e(Kind::Io);
    e.a_ = io.code;
    return e;
  }
  static BusError range(ConversionRangeError r) {
    BusError e(Kind::ConversionRange);
    e.what_ = r.what;
    e.a_ = r.value;
    e.b_ = r.min;
    e.c_ = r.max;
    return e;
  }
  static BusError not_a_number(std::string_view what) {
    BusError e(Kind::NotANumber);
    e.what_ = what;
    return e;
  }
  static BusError packet_too_long(std::int64_t params, std::int64_t allowed) {
    BusError e(Kind::PacketTooLong);
    e.a_ = params;
    e.b_ = allowed;
    return e;
  }
  static BusError reply_length(std::int64_t got, std::int64_t expected) {
    BusError e(Kind::ReplyLength);
    e.a_ = got;
    e.b_ = expected;
    return e;
  }

  explicit operator bool() const { return kind_ != Kind::None; }
  Kind kind() const { return kind_; }
  // A request refused before anything was written because it can never be
  // sent; the caller raises it as ValueError rather than RuntimeError.
  bool is_invalid_request() const { return kind_ == Kind::PacketTooLong; }
  std::string text() const;

 private:
  explicit BusError(Kind k) : kind_(k) {}
  Kind kind_ = Kind::None;
  CommunicationErrorKind comm_ = CommunicationErrorKind::ChecksumError;
  std::string_view what_;
  std::int64_t a_ = 0, b_ = 0, c_ = 0;
};

using Status = BusError;

inline BusError communication(CommunicationErrorKind k) { return BusError::communication(k); }

}  // namespace kestrix
