#include "dynamixel_protocol/packet.hpp"

namespace kestrix {

ErrorFlags decode_error_flags(Flavour flavour, std::uint8_t error_byte) {
  ErrorFlags out;
  auto add = [&](ErrorFlag f) { out.flags[out.count++] = f; };
  switch (flavour) {
    case Flavour::V1:  // bit i gives flag 6 - i; bit 7 is not examined
      for (int bit = 0; bit <= 6; ++bit)
        if (error_byte & (1u << bit)) add(static_cast<ErrorFlag>(6 - bit));
      break;
    case Flavour::V2:  // bits 1 to 6, bit i gives 7 - i
      for (int bit = 1; bit <= 6; ++bit)
        if (error_byte & (1u << bit)) add(static_cast<ErrorFlag>(7 - bit));
      break;
    case Flavour::Feetech:  // bits 0 to 3 give 0 to 3, bit 5 gives 4
      for (int bit = 0; bit <= 3; ++bit)
        if (error_byte & (1u << bit)) add(static_cast<ErrorFlag>(bit));
      if (error_byte & 0x20) add(4);
      break;
  }
  return out;
}

}  // namespace kestrix
