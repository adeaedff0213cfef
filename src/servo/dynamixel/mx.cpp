// The MxPyController class, generated from the MX register table.
#include "servo/dynamixel/mx.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Mx>();

}  // namespace kestrix
