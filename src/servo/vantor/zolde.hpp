// The values the vantor zolde boards exchange, whatever their number of
// motors: one value per motor, opaque PID gain words and the full state.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "servo/register.hpp"

namespace kestrix::zolde {

using namespace table_terms;

// The records of a board whose motors Motors names, in the order of the wire,
// of the dict a read gives and of the attributes a write looks up. Each board
// instantiates its own, so each has its own Pid class.
template <const auto& Motors>
struct Records {
  // One motor's gains: two 16-bit words the board alone interprets.
  static constexpr FieldDef pid_fields[] = {{"gain_1", U16}, {"gain_2", U16}};
  static constexpr RecordDef pid{"Pid",  "Pid",      "_Pid",
                                 Opaque, pid_fields, "Wrapper for PID gains."};

  template <WireType T, const RecordDef* Element = nullptr>
  static constexpr auto per_motor = [] {
    std::array<FieldDef, std::size(Motors)> fields{};
    for (std::size_t i = 0; i < fields.size(); ++i) fields[i] = {Motors[i], T, Element};
    return fields;
  }();

  static constexpr RecordDef motor_f32{"MotorValue", "MotorValue::<f32>", "_MotorValueF32",
                                       DictReadAttributesWritten, per_motor<F32>};
  static constexpr RecordDef motor_i16{"MotorValue", "MotorValue::<i16>", "_MotorValueI16",
                                       DictReadAttributesWritten, per_motor<I16>};
  static constexpr RecordDef motor_bool{"MotorValue", "MotorValue::<bool>", "_MotorValueBool",
                                        DictReadAttributesWritten, per_motor<Bool>};
  static constexpr RecordDef motor_u8{"MotorValue", "MotorValue::<u8>", {}, Dict, per_motor<U8>};
  static constexpr RecordDef motor_pid{"MotorValue", "MotorValue::<Pid>", "_MotorValuePid",
                                       DictReadAttributesWritten, per_motor<Record, &pid>};

  // Whatever its name says, the full state holds the positions only.
  static constexpr FieldDef full_state_fields[] = {{"position", Record, &motor_f32}};
  static constexpr RecordDef full_state{
      "MotorPositionSpeedLoad", "MotorPositionSpeedLoad", {}, Dict, full_state_fields};
};

}  // namespace kestrix::zolde
