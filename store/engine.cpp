#include "store/engine.h"

namespace marlune {

namespace store_detail::engine_detail {

store_engine the_engine;

}  // namespace store_detail::engine_detail

}  // namespace marlune
