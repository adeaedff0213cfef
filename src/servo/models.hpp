// Every controller model the module offers, and the fixed order in which the
// module adds the classes.
#pragma once

#include <string_view>
#include <tuple>

#include "servo/dynamixel/ax.hpp"
#include "servo/dynamixel/xl320.hpp"
#include "servo/dynamixel/xl330.hpp"
#include "servo/dynamixel/xl430.hpp"
#include "servo/feetech/sts3215.hpp"
#include "servo/vantor/vantor2d_foc.hpp"

namespace kestrix {

inline constexpr std::string_view registration_order[] = {
    "AxPyController",
    "MxPyController",
    "Xl320PyController",
    "Xl330PyController",
    "Xl430PyController",
    "Sm40BlPyController",
    "Sts3025BlPyController",
    "Sts3215PyController",
    "Scs0009PyController",
    "Vantor2dZoldePyController",
    "Vantor2dFocPyController",
    "Vantor3dZoldePyController",
    "Vantor3dFocPyController",
};

// The models built so far; a name of the order above without a model here is
// skipped.
using Models = std::tuple<Ax, Xl320, Xl330, Xl430, Sts3215, Vantor2dFoc>;

// Calls visit.template operator()<Model>() for each model in registration order.
template <typename Visit>
bool for_each_model_in_order(Visit&& visit) {
  for (std::string_view name : registration_order) {
    bool ok = true;
    std::apply(
        [&]<typename... M>(M...) {
          ((ok = ok && (M::class_name != name || visit.template operator()<M>())), ...);
        },
        Models{});
    if (!ok) return false;
  }
  return true;
}

}  // namespace kestrix
