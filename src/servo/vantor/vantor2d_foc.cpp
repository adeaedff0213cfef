// The Vantor2dFocPyController class, generated from the 2d FOC board's table.
#include "servo/vantor/vantor2d_foc.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Vantor2dFoc>();

}  // namespace kestrix
