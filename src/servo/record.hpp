// The value of a record register and its wire bytes. Python-free: shared by
// the extension, the stub generator and the unit tests.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "servo/register.hpp"

namespace kestrix {

// One raw bit pattern per field, zero-extended. Fields are copied between the
// wire and Python, never computed on, so whatever a device sent (a NaN
// payload, a signalling NaN, a negative zero) goes back byte for byte.
template <std::size_t N>
using RecordValue = std::array<std::uint32_t, N>;

// The fields of `bytes`, which hold exactly def.width() bytes.
template <std::size_t N>
constexpr void decode_record(const RecordDef& def, std::span<const std::uint8_t> bytes,
                             RecordValue<N>& out) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t w = width(def.fields[i].type);
    std::uint32_t u = 0;
    for (std::size_t b = 0; b < w; ++b) u |= std::uint32_t{bytes[at + b]} << (8 * b);
    out[i] = u;
    at += w;
  }
}

// Writes def.width() bytes to `out`.
template <std::size_t N>
constexpr void encode_record(const RecordDef& def, const RecordValue<N>& v, std::uint8_t* out) {
  for (std::size_t i = 0; i < N; ++i) {
    const std::size_t w = width(def.fields[i].type);
    for (std::size_t b = 0; b < w; ++b) *out++ = static_cast<std::uint8_t>(v[i] >> (8 * b));
  }
}

// A field's integer value; signed fields are sign-extended.
constexpr std::int64_t field_int(WireType t, std::uint32_t raw) {
  switch (t) {
    case WireType::I16: return static_cast<std::int16_t>(raw);
    case WireType::I32: return static_cast<std::int32_t>(raw);
    case WireType::U8:
    case WireType::U16:
    case WireType::U32:
    case WireType::F32:
    case WireType::Record: return raw;
  }
  return raw;
}

}  // namespace kestrix
