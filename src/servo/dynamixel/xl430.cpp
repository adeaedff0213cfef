// The Xl430PyController class, generated from the XL430 register table.
#include "servo/dynamixel/xl430.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Xl430>();

}  // namespace kestrix
