// The controller classes of one shard (classes.hpp): built once per shard,
// with KESTRIX_CLASS_SHARD set to its number.
#include "python/classes.hpp"

#include "python/controller_class.hpp"
#include "servo/models.hpp"

namespace kestrix {

static_assert(KESTRIX_CLASS_SHARD < class_shards);

template <std::size_t Shard>
PyObject* create_class(std::size_t index) {
  PyObject* type = nullptr;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    auto visit = [&]<std::size_t Place>() {
      if constexpr (Place % class_shards == Shard)
        if (Place == index) type = create_controller_type<typename Models::template At<Place>>();
    };
    (visit.template operator()<I>(), ...);
  }
  (std::make_index_sequence<Models::size>{});
  return type;
}

template PyObject* create_class<KESTRIX_CLASS_SHARD>(std::size_t);

}  // namespace kestrix
