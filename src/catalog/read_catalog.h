#pragma once

#include <filesystem>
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

// Reads a MINIMA.TXT catalog; returns the count M and fills records/findCounts[0..M-1].
// A count above capacity stops the run before anything is filed, naming the file and both
// numbers. A negative count reads nothing and returns 0.
int readCatalog(FreeFormReader& in, int atomCount, int capacity, std::vector<MINIMUM_TYPE>& records,
                std::vector<int>& findCounts);

// The cluster a catalog's first line names, " LOCAL MINIMA OF ENERGY FOR Xe 4+ DIM + SO" (a
// MIN_XXX.TXT says "MINIMUM" instead): the symbol (two characters), N (not range-checked)
// and the model text after "+ ". False for a line that is no such title.
struct CatalogTitle {
    std::string symbol;   // "Xe"
    int atomCount = 0;
    std::string model;    // "DIM + SO", trailing blanks removed
};
bool parseCatalogTitle(std::string_view line, CatalogTitle& title);

// One entry of a catalog as its files print it.
struct CatalogEntry {
    int number = 0;          // from its entry line "  k. MINIMUM (FOUND n -TIMES):"
    int finds = 0;
    double energyEv = 0.0;   // E0 as printed; record.E0 is this over hartreeInEv
    MINIMUM_TYPE record;     // E0, moments, X, Y, Z and Q of atoms 1..N; HESS zero
};

// A whole MINIMA.TXT, read strictly, as the merge and the Python module take it: every value
// a finite real, the header count equal to the entries the file holds, N atoms in every
// entry and an entry line of the form the programs write. Anything else stops the run naming
// the file (as `name`) and the line.
struct CatalogFile {
    std::string title;        // line 1, trailing blanks removed
    CatalogTitle cluster;     // N from 1 to NN
    std::vector<CatalogEntry> entries;
};
CatalogFile readCatalogFile(const std::filesystem::path& file, const std::string& name);

// A MIN_XXX.TXT of a minimum of atomCount atoms, read as strictly: its body and the 3N Hessian
// eigenvalues (hartree/bohr^2, in record.HESS). Stops naming the file and the line.
CatalogEntry readMinimumFile(const std::filesystem::path& file, const std::string& name, int atomCount);

}  // namespace clusmin
