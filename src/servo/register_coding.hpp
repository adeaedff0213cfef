// How the value of one accessor family of one register is coded: the C++
// value it is held in, the range an integer argument must lie in, its codec
// and its bytes on the wire. How that value crosses to Python is the binding
// layer's (python/value.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <type_traits>

#include "bus_error.hpp"
#include "servo/codecs.hpp"
#include "servo/conversion.hpp"
#include "servo/record.hpp"
#include "servo/register.hpp"

namespace kestrix {

// The kind of the value an accessor family of a row exchanges.
template <class Model, std::size_t R>
constexpr PyKind value_kind(Family f) {
  constexpr const RegisterDef& reg = Model::registers[R];
  if (reg.is_record()) return PyKind::Record;
  if (is_raw(f)) return PyKind::Int;
  if constexpr (reg.converted()) {
    return RegisterCodec<Model, R>::kind;
  } else if constexpr (reg.type == WireType::Bool) {
    return PyKind::Bool;
  } else {
    return reg.type == WireType::F32 ? PyKind::Float : PyKind::Int;
  }
}

template <class Model, std::size_t R, Family F>
struct Coding {
  static constexpr const RegisterDef& reg = Model::registers[R];
  static constexpr bool converting = reg.converted() && !is_raw(F);
  static constexpr PyKind kind = value_kind<Model, R>(F);
  static constexpr const RecordDef* record = reg.record;
  using Value =
      std::conditional_t<kind == PyKind::Record, RecordBytes<reg.length>, KindValue<kind>>;

  // The range an integer argument must lie in: the wire type's, unless the
  // codec takes a wider one and checks its own bounds under the lock.
  static constexpr std::array<std::int64_t, 2> int_range() {
    if constexpr (converting) {
      using Own = RegisterCodec<Model, R>;
      if constexpr (requires {
                      Own::min;
                      Own::max;
                    })
        return {Own::min, Own::max};
    }
    return {min_value(reg.type), max_value(reg.type)};
  }

  // The raw register value of a value.
  static Status to_raw(Value v, std::int64_t& raw) {
    if constexpr (converting) {
      return RegisterCodec<Model, R>::to_raw(v, reg.name, raw);
    } else if constexpr (reg.type == WireType::F32) {
      raw = conversion::f32_bits(conversion::narrow_f32(v));
      return {};
    } else {
      raw = v;
      return {};
    }
  }

  // The value of a raw register value.
  static Value from_raw(std::int64_t raw) {
    if constexpr (converting) {
      return RegisterCodec<Model, R>::to_python(raw);
    } else if constexpr (reg.type == WireType::F32) {
      return static_cast<double>(conversion::f32_from_bits(static_cast<std::uint32_t>(raw)));
    } else {
      return raw;
    }
  }

  // The register's bytes, reg.length of them.
  static Status encode(const Value& v, std::uint8_t* out) {
    if constexpr (kind == PyKind::Record) {
      encode_record(v, out);
      return {};
    } else {
      std::int64_t raw = 0;
      if (Status s = to_raw(v, raw)) return s;
      conversion::encode_value(raw, reg.length, out);
      return {};
    }
  }

  // The register's value from one reply; a reply of another width is refused
  // rather than decoded.
  static Status decode(std::span<const std::uint8_t> params, Value& v) {
    if (params.size() != reg.length)
      return BusError::reply_length(static_cast<std::int64_t>(params.size()), reg.length);
    if constexpr (kind == PyKind::Record)
      decode_record(params, v);
    else
      v = from_raw(decode_wire(reg.type, params));
    return {};
  }
};

}  // namespace kestrix
