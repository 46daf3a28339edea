#include "catalog/minimum_type.h"

#include <algorithm>
#include <cstddef>

namespace clusmin {

MinimumCatalog makeCatalog(int capacity) {
    MinimumCatalog catalog;
    catalog.capacity = std::max(capacity, 0);
    catalog.records.resize(static_cast<std::size_t>(catalog.capacity));
    catalog.findCounts.assign(static_cast<std::size_t>(catalog.capacity), 0);
    catalog.count = 0;
    return catalog;
}

}  // namespace clusmin
