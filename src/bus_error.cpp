/*
 * Turns a BusError into the message that reaches Python, picking a fixed string or a formatted one
 * for each kind. Formatted text is measured first, then written into a string of exactly that
 * size.
 */
#include "bus_error.hpp"

#include <cstdio>

namespace kestrix {

namespace {

std::string format(const char* fmt, auto... args) {
  // With no buffer, snprintf only returns the length the text would have, without the terminator.
  // A negative result is a formatting failure, and zero means there is nothing to show.
  const int n = std::snprintf(nullptr, 0, fmt, args...);
  if (n <= 0) return {};
  // One extra byte holds the terminator that snprintf always writes. pop_back drops it again, so
  // size() is the visible length.
  std::string text(static_cast<std::size_t>(n) + 1, '\0');
  std::snprintf(text.data(), text.size(), fmt, args...);
  text.pop_back();
  return text;
}

}  // namespace

std::string BusError::text() const {
  switch (kind_) {
    case Kind::None: return "";
    case Kind::Communication:
      switch (comm_) {
        case CommunicationErrorKind::ChecksumError: return "Checksum error";
        case CommunicationErrorKind::ParsingError: return "Parsing error";
        case CommunicationErrorKind::TimeoutError: return "Timeout error";
        // The expected id reads first, though the received one is stored first.
        case CommunicationErrorKind::IncorrectId:
          return format("Incorrect id (%d instead of %d)", static_cast<int>(b_),
                        static_cast<int>(a_));
        case CommunicationErrorKind::Unsupported: return "Operation not supported";
      }
      // Reached only when comm_ holds a value outside the listed kinds.
      return "";
    case Kind::ConversionRange:
      // what_ is a string_view and need not end in a terminator, so its length is passed through
      // %.*s.
      return format("%.*s value %lld out of range [%lld, %lld]", static_cast<int>(what_.size()),
                    what_.data(), static_cast<long long>(a_), static_cast<long long>(b_),
                    static_cast<long long>(c_));
    case Kind::Io: return IoError{static_cast<int>(a_)}.text();
    case Kind::NotANumber:
      return format("%.*s value NaN is not a number", static_cast<int>(what_.size()), what_.data());
    case Kind::PacketTooLong:
      return format("packet too long: %lld parameter bytes, the protocol allows %lld",
                    static_cast<long long>(a_), static_cast<long long>(b_));
    case Kind::ReplyLength:
      return format("reply has %lld bytes, expected %lld", static_cast<long long>(a_),
                    static_cast<long long>(b_));
  }
  return "";
}

}  // namespace kestrix
