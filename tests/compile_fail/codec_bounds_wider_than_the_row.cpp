// A position codec that saturates at signed 32-bit bounds on a 16-bit row.
// expect: BrokenModel
// expect: goal_position
// expect: saturates to bounds its wire type cannot hold
#include "broken_model.hpp"

namespace kestrix {

inline constexpr RegisterDef broken_registers[] = {
    {"goal_position", 42, 2, WireType::I16, Conversion::Radians, Access::ReadWrite},
};

struct BrokenModel : ModelOf<broken_registers> {};

template <>
struct Codec<BrokenModel, Conversion::Radians> : codecs::Radians4096<INT32_MIN, INT32_MAX> {};

static_assert(every_converted_row_has_a_codec<BrokenModel>());

}  // namespace kestrix
