// A model whose class name the module's registration order lacks.
// expect: UnlistedModel
// expect: not in registration_order
#include "servo/models.hpp"

namespace kestrix {

struct UnlistedModel {
  static constexpr std::string_view class_name = "Ax12PyController";
  static constexpr const auto& registers = Vantor2dFoc::registers;
  using Handler = Vantor2dFoc::Handler;
  static Handler make_handler() { return Vantor2dFoc::make_handler(); }
};

template struct ModelList<Ax, UnlistedModel>;

}  // namespace kestrix
