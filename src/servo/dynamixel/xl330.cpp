// The Xl330PyController class, generated from the XL330 register table.
#include "servo/dynamixel/xl330.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Xl330>();

}  // namespace kestrix
