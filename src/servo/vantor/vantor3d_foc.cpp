// The Vantor3dFocPyController class, generated from the 3d FOC board's table.
#include "servo/vantor/vantor3d_foc.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Vantor3dFoc>();

}  // namespace kestrix
