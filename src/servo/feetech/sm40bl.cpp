// The Sm40BlPyController class, generated from the SM40-BL register table.
#include "servo/feetech/sm40bl.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Sm40Bl>();

}  // namespace kestrix
