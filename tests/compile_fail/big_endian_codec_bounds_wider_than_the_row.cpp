// A high-byte-first position whose inner codec saturates at unsigned 16-bit
// bounds on a signed 16-bit row: the word could not be sent as the row's type.
// expect: BrokenModel
// expect: present_position
// expect: saturates to bounds its wire type cannot hold
#include "broken_model.hpp"

namespace kestrix {

inline constexpr RegisterDef broken_registers[] = {
    {"present_position", 56, 2, WireType::I16, Conversion::Radians, Access::ReadOnly},
};

struct BrokenModel : ModelOf<broken_registers> {};

template <>
struct Codec<BrokenModel, Conversion::Radians>
    : codecs::BigEndian16<codecs::Radians300DegCentre511<0, UINT16_MAX>, true> {};

static_assert(every_converted_row_has_a_codec<BrokenModel>());

}  // namespace kestrix
