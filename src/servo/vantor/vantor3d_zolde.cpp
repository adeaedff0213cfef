// The Vantor3dZoldePyController class, generated from the 3d zolde board's table.
#include "servo/vantor/vantor3d_zolde.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Vantor3dZolde>();

}  // namespace kestrix
