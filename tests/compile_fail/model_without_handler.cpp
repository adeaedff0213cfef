// A model that does not say how its controllers reach the bus.
// expect: HandlerlessModel
// expect: ControllerModel
#include "servo/models.hpp"

namespace kestrix {

struct HandlerlessModel {
  static constexpr std::string_view class_name = "MxPyController";
  static constexpr const auto& registers = Ax::registers;
};

template struct ModelList<Ax, HandlerlessModel>;

}  // namespace kestrix
