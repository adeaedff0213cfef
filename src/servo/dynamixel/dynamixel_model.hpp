// What every model on a Dynamixel bus shares besides its table: the handler it
// talks through, on its protocol version, with no pause after an operation.
#pragma once

#include <optional>

#include "dynamixel_protocol/handler.hpp"

namespace kestrix {

template <ProtocolVersion Version>
struct DynamixelModel {
  using Handler = DynamixelProtocolHandler;
  static Handler make_handler() { return Handler(std::nullopt, Version); }
};

}  // namespace kestrix
