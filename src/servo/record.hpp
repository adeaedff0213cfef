// The value of a record register and its wire bytes. Python-free: shared by
// the extension, the stub generator and the unit tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "servo/register.hpp"

namespace kestrix {

// A record's value is its register bytes, nested records included. Fields
// are copied between the wire and Python, never computed on, so whatever a
// device sent (a NaN payload, a signalling NaN, a negative zero, an opaque
// gain word) goes back byte for byte, and decoding is a copy.
template <std::size_t Width>
using RecordBytes = std::array<std::uint8_t, Width>;

// `bytes` holds exactly Width bytes: the caller has checked the reply.
template <std::size_t Width>
void decode_record(std::span<const std::uint8_t> bytes, RecordBytes<Width>& out) {
  std::memcpy(out.data(), bytes.data(), Width);
}

template <std::size_t Width>
void encode_record(const RecordBytes<Width>& v, std::uint8_t* out) {
  std::memcpy(out, v.data(), Width);
}

// A scalar field's integer value from its bytes; signed fields are
// sign-extended, an f32 is its bit pattern, a bool its byte.
inline std::int64_t field_int(WireType t, const std::uint8_t* at) {
  return decode_wire(t, {at, width(t)});
}

}  // namespace kestrix
