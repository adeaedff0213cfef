// The Scs0009PyController class, generated from the SCS0009 register table.
#include "servo/feetech/scs0009.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Scs0009>();

}  // namespace kestrix
