#include "catalog/minimum_type.h"

#include <algorithm>
#include <cstddef>

namespace clusmin {

MinimumCatalog makeCatalog(int capacity) {
    MinimumCatalog catalog;
    catalog.capacity = std::max(capacity, 0);
    // Entries are stored as they are filed, so a generous capacity costs no memory up front.
    catalog.count = 0;
    return catalog;
}

}  // namespace clusmin
