// A converted row whose model names no codec for its conversion.
// expect: BrokenModel
// expect: goal_position
// expect: this converted row has no codec
#include "broken_model.hpp"

namespace kestrix {

inline constexpr RegisterDef broken_registers[] = {
    {"id", 3, 1, WireType::U8, Conversion::Plain, Access::ReadWrite},
    {"goal_position", 30, 2, WireType::U16, Conversion::Radians, Access::ReadWrite},
};

struct BrokenModel : ModelOf<broken_registers> {};

static_assert(every_converted_row_has_a_codec<BrokenModel>());

}  // namespace kestrix
