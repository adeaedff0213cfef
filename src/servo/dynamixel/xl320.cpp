// The Xl320PyController class, generated from the XL320 register table.
#include "servo/dynamixel/xl320.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Xl320>();

}  // namespace kestrix
