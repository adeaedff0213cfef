// The Vantor2dZoldePyController class, generated from the 2d zolde board's table.
#include "servo/vantor/vantor2d_zolde.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Vantor2dZolde>();

}  // namespace kestrix
