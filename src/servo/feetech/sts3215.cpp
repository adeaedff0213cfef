// The Sts3215PyController class, generated from the STS3215 register table.
#include "servo/feetech/sts3215.hpp"

#include "servo/controller_class.hpp"

namespace kestrix {

template PyObject* create_controller_type<Sts3215>();

}  // namespace kestrix
