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

std::vector<double> packedCoordinates(const MINIMUM_TYPE& record, int atomCount) {
    const auto n = std::size_t(atomCount);
    std::vector<double> v(3 * n);
    for (std::size_t i = 0; i < n; ++i) {
        v[i] = record.X[i];
        v[n + i] = record.Y[i];
        v[2 * n + i] = record.Z[i];
    }
    return v;
}

}  // namespace clusmin
