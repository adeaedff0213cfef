// Where the controller classes are made. Generating a class is most of the
// module's compile time, so the classes are spread over KESTRIX_CLASS_SHARDS
// translation units (classes.cpp, built once per shard) that the compiler
// works on in parallel; the model at place i of the model list lands in
// shard i % KESTRIX_CLASS_SHARDS. A new model needs no source file of its own.
#pragma once

#include <cstddef>

#include "python/binding.hpp"

namespace kestrix {

inline constexpr std::size_t class_shards = KESTRIX_CLASS_SHARDS;

// A new reference to the class of the model at place `index` of the model
// list, which must be one of this shard's; nullptr with an exception set on
// failure.
template <std::size_t Shard>
PyObject* create_class(std::size_t index);

template <std::size_t Index>
PyObject* create_class() {
  return create_class<Index % class_shards>(Index);
}

}  // namespace kestrix
