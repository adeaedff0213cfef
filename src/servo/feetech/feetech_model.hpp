// What every Feetech servo model shares besides its table: the handler it
// talks through, with no pause after an operation, and a factory reset that
// keeps nothing.
#pragma once

#include <optional>

#include "feetech_protocol/handler.hpp"

namespace kestrix {

struct FeetechModel {
  // The Feetech factory reset keeps nothing, so a request to keep the id or
  // the baud rate is refused before anything is sent.
  static constexpr bool factory_reset_keeps_nothing = true;
  using Handler = FeetechProtocolHandler;
  static Handler make_handler() { return Handler(std::nullopt); }
};

}  // namespace kestrix
