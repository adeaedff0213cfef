// A writable converted row whose codec only reads.
// expect: BrokenModel
// expect: present_position
// expect: this row is writable but its codec has no to_raw
#include "broken_model.hpp"

namespace kestrix {

inline constexpr RegisterDef broken_registers[] = {
    {"present_position", 56, 2, WireType::U16, Conversion::Mask12, Access::ReadWrite},
};

struct BrokenModel : ModelOf<broken_registers> {};

template <>
struct Codec<BrokenModel, Conversion::Mask12> : codecs::Mask<0xFFF> {};

static_assert(every_converted_row_has_a_codec<BrokenModel>());

}  // namespace kestrix
