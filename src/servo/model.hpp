// What a controller model provides, checked by the compiler wherever a model
// is built into the module: a mistake in a model is a compile error that
// names the model and, for a row, the row.
#pragma once

#include <concepts>
#include <cstddef>
#include <span>
#include <string_view>
#include <utility>

#include "servo/codecs.hpp"
#include "servo/register.hpp"

namespace kestrix {

// A model: its Python class name, its register table and the protocol handler
// its controllers talk through.
//
//   struct Mx {
//     static constexpr std::string_view class_name = "MxPyController";
//     static constexpr const auto& registers = mx::registers;
//     using Handler = DynamixelProtocolHandler;
//     static Handler make_handler() { return Handler(std::nullopt, ProtocolVersion::V1); }
//   };
template <class M>
concept ControllerModel = requires {
  { M::class_name } -> std::convertible_to<std::string_view>;
  std::span<const RegisterDef>(M::registers);
  typename M::Handler;
  { M::make_handler() } -> std::same_as<typename M::Handler>;
};

namespace model_check {

template <class...>
inline constexpr bool always_false = false;

template <class Model, char... Row>
struct ConvertedRowHasNoCodec {
  static_assert(always_false<Model>,
                "this converted row has no codec: specialise Codec<Model, its conversion> "
                "or RegisterCodec<Model, its row> (servo/codecs.hpp)");
  static constexpr bool value = false;
};

template <class Model, char... Row>
struct WritableRowsCodecCannotWrite {
  static_assert(always_false<Model>,
                "this row is writable but its codec has no to_raw for its kind's value");
  static constexpr bool value = false;
};

template <class Model, char... Row>
struct CodecSaturatesOutsideTheWireType {
  static_assert(always_false<Model>,
                "this row's codec saturates to bounds its wire type cannot hold");
  static constexpr bool value = false;
};

// Instantiates Diagnostic<Model, the row's name letter by letter>, whose
// failing assertion the compiler reports with the model and the row:
// "ConvertedRowHasNoCodec<kestrix::Mx, 'g', 'o', 'a', 'l', '_', ...>".
template <template <class, char...> class Diagnostic, class Model, std::size_t R>
constexpr bool report() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return Diagnostic<Model, Model::registers[R].name[I]...>::value;
  }
  (std::make_index_sequence<Model::registers[R].name.size()>{});
}

template <class Model, std::size_t R>
constexpr bool row_is_sound() {
  constexpr const RegisterDef& reg = Model::registers[R];
  if constexpr (!reg.converted()) {
    return true;
  } else {
    using C = RegisterCodec<Model, R>;
    if constexpr (!ReadingCodec<C>) {
      return report<ConvertedRowHasNoCodec, Model, R>();
    } else if constexpr (reg.writable() && !WritingCodec<C>) {
      return report<WritableRowsCodecCannotWrite, Model, R>();
    } else if constexpr (requires {
                           C::raw_min;
                           C::raw_max;
                         }) {
      if constexpr (C::raw_min < min_value(reg.type) || C::raw_max > max_value(reg.type))
        return report<CodecSaturatesOutsideTheWireType, Model, R>();
      else
        return true;
    } else {
      return true;
    }
  }
}

}  // namespace model_check

// Every converted row of the model has a codec that reads it, writes it when
// the row is writable, and saturates within the row's wire type.
template <class Model>
consteval bool every_converted_row_has_a_codec() {
  return []<std::size_t... R>(std::index_sequence<R...>) {
    return (model_check::row_is_sound<Model, R>() && ...);
  }
  (std::make_index_sequence<std::size(Model::registers)>{});
}

}  // namespace kestrix
