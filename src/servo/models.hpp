// Every controller model the module offers, and the fixed order in which the
// module adds the classes.
#pragma once

#include <algorithm>
#include <string_view>
#include <tuple>
#include <type_traits>

#include "servo/dynamixel/ax.hpp"
#include "servo/dynamixel/mx.hpp"
#include "servo/dynamixel/xl320.hpp"
#include "servo/dynamixel/xl330.hpp"
#include "servo/dynamixel/xl430.hpp"
#include "servo/feetech/scs0009.hpp"
#include "servo/feetech/sm40bl.hpp"
#include "servo/feetech/sts3025bl.hpp"
#include "servo/feetech/sts3215.hpp"
#include "servo/model.hpp"
#include "servo/vantor/vantor2d_foc.hpp"
#include "servo/vantor/vantor2d_zolde.hpp"
#include "servo/vantor/vantor3d_foc.hpp"
#include "servo/vantor/vantor3d_zolde.hpp"

namespace kestrix {

// The order in which for_each_in_order visits models. Every listed model's class_name must appear
// here or the build fails; a name that matches no listed model is passed over.
inline constexpr std::string_view registration_order[] = {
    "AxPyController",          "MxPyController",
    "Xl320PyController",       "Xl330PyController",
    "Xl430PyController",       "Sm40BlPyController",
    "Sts3025BlPyController",   "Sts3215PyController",
    "Scs0009PyController",     "Vantor2dZoldePyController",
    "Vantor2dFocPyController", "Vantor3dZoldePyController",
    "Vantor3dFocPyController",
};

namespace model_check {

// Its assertion depends on Model, so it fires only when this template is instantiated, which
// happens just for a missing name. The diagnostic then shows which model it is.
template <class Model>
struct ClassNameNotInRegistrationOrder {
  static_assert(always_false<Model>,
                "this model's class_name is not in registration_order: the module would "
                "never add its class");
  static constexpr bool value = false;
};

template <class Model>
constexpr bool in_registration_order() {
  // if constexpr keeps the failing branch uninstantiated for every model whose name is listed.
  if constexpr (std::ranges::find(registration_order, Model::class_name) !=
                std::end(registration_order))
    return true;
  else
    return ClassNameNotInRegistrationOrder<Model>::value;
}

template <class... M>
constexpr bool class_names_are_unique() {
  const std::string_view names[] = {M::class_name...};
  // Each pair is compared once. For three models the pairs are (0,1), (0,2) and (1,2).
  for (std::size_t i = 0; i < sizeof...(M); ++i)
    for (std::size_t j = i + 1; j < sizeof...(M); ++j)
      if (names[i] == names[j]) return false;
  return true;
}

}  // namespace model_check

// The models built into the module. Each is checked here: the contract of
// ControllerModel, a codec for every converted row, and a place in the
// registration order.
template <ControllerModel... M>
struct ModelList {
  static constexpr std::size_t size = sizeof...(M);
  template <std::size_t I>
  using At = std::tuple_element_t<I, std::tuple<M...>>;
  template <class Model>
  static constexpr std::size_t index_of = [] {
    const bool is[] = {std::is_same_v<Model, M>...};
    // This is the position of the first M that is the same type as Model. It yields size when
    // Model is not in the list, for example 13 with the list below.
    return static_cast<std::size_t>(std::find(is, is + size, true) - is);
  }();

  static_assert((model_check::in_registration_order<M>() && ...));
  static_assert((every_converted_row_has_a_codec<M>() && ...));
  static_assert(model_check::class_names_are_unique<M...>(), "two models share a class name");

  // Calls visit.template operator()<Model>() for each model in registration
  // order, until one returns false.
  template <typename Visit>
  static bool for_each_in_order(Visit&& visit) {
    for (std::string_view name : registration_order) {
      // For each name, the fold calls visit only for the model whose class_name matches. Unique
      // names mean at most one call per name. Once ok turns false, && skips every later call, so
      // no further model is visited.
      bool ok = true;
      ((ok = ok && (M::class_name != name || visit.template operator()<M>())), ...);
      if (!ok) return false;
    }
    return true;
  }
};

using Models = ModelList<Ax, Mx, Xl320, Xl330, Xl430, Sm40Bl, Sts3025Bl, Sts3215, Scs0009,
                         Vantor2dZolde, Vantor2dFoc, Vantor3dZolde, Vantor3dFoc>;

template <typename Visit>
bool for_each_model_in_order(Visit&& visit) {
  // visit is passed on as an lvalue, so the one object sees every model in turn.
  return Models::for_each_in_order(visit);
}

}  // namespace kestrix
