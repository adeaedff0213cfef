// The AxPyController class, generated from the AX register table.
#include "servo/dynamixel/ax.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Ax>();

}  // namespace kestrix
