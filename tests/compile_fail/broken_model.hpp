// A model around a table of the case's own, valid in all but what the case
// breaks; each case derives its model from it, so the diagnostics name the
// case's model.
#pragma once

#include "dynamixel_protocol/handler.hpp"
#include "servo/model.hpp"

namespace kestrix {

template <const auto& Table>
struct ModelOf {
  static constexpr std::string_view class_name = "AxPyController";
  static constexpr const auto& registers = Table;
  using Handler = DynamixelProtocolHandler;
  static Handler make_handler() { return Handler(std::nullopt, ProtocolVersion::V1); }
};

}  // namespace kestrix
