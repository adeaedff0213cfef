// Feetech SM40-BL on the Feetech protocol.
#pragma once

#include "servo/feetech/sts3025bl.hpp"

namespace kestrix {

// The SM40-BL has the STS3025-BL's control table and conversions.
struct Sm40Bl : Sts3025Bl {
  static constexpr std::string_view class_name = "Sm40BlPyController";
};

template <std::size_t R>
struct RegisterCodec<Sm40Bl, R> : RegisterCodec<Sts3025Bl, R> {};

}  // namespace kestrix
