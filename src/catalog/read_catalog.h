#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "catalog/minimum_type.h"
#include "io/free_form_reader.h"

namespace clusmin {

// Reads the body of one minimum as the result files write it: E0 (eV in the file, hartree in
// the record), the moments and the coordinates of atoms 1..atomCount. Q and HESS are left
// as they were. A short or malformed coordinate block ends silently; the remaining atoms
// keep their previous coordinates.
void readMinimumBody(FreeFormReader& in, MINIMUM_TYPE& record, bool withTitle, int atomCount);

// The cluster a catalog's first line names, " LOCAL MINIMA OF ENERGY FOR Xe 4+ DIM + SO":
// its symbol (two characters, "Xe") and N; false for a line that is no such title.
bool catalogCluster(std::string_view title, std::string& symbol, int& atomCount);

// Reads a MINIMA.TXT catalog; returns the count M and fills records/findCounts[0..M-1].
// A count above capacity stops the run before anything is filed, naming the file and both
// numbers. A negative count reads nothing and returns 0.
int readCatalog(FreeFormReader& in, int atomCount, int capacity, std::vector<MINIMUM_TYPE>& records,
                std::vector<int>& findCounts);

}  // namespace clusmin
