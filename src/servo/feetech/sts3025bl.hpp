// Feetech STS3025-BL on the Feetech protocol: the STS3215's control table and
// conversions, with the two firmware version bytes in front.
#pragma once

#include "servo/codecs.hpp"
#include "servo/feetech/feetech_model.hpp"
#include "servo/feetech/sts3215.hpp"
#include "servo/register.hpp"

namespace kestrix {

namespace sts3025bl {

using namespace table_terms;

// Two single bytes, not one version word; address 2 has no row.
inline constexpr RegisterDef firmware_versions[] = {
    {"firmware_main_version", 0, 1, U8, C::Plain, ReadOnly},
    {"firmware_sub_version", 1, 1, U8, C::Plain, ReadOnly},
};

inline constexpr auto registers = join_tables(firmware_versions, sts3215::registers);

}  // namespace sts3025bl

struct Sts3025Bl : FeetechModel {
  static constexpr std::string_view class_name = "Sts3025BlPyController";
  static constexpr const auto& registers = sts3025bl::registers;
};

// Every converted row converts as its STS3215 namesake.
template <std::size_t R>
struct RegisterCodec<Sts3025Bl, R> : SameCodecAs<Sts3215, Sts3025Bl, R> {};

}  // namespace kestrix
