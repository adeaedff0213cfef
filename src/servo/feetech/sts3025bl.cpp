// The Sts3025BlPyController class, generated from the STS3025-BL register table.
#include "servo/feetech/sts3025bl.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Sts3025Bl>();

}  // namespace kestrix
