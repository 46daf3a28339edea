#pragma once

#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>

#include "catalog/minimum_type.h"
#include "units/units.h"

namespace clusmin {


// What the result-file headers and frames need besides the catalog.
struct ResultFileContext {
    std::filesystem::path dir;          // where MINIMA.TXT and the others go
    std::string_view symbol;            // two characters, e.g. "Xe"
    int atomCount = 0;                  // N
    std::string_view modelDescription;  // 100 characters, printed in full
    std::string_view protectedFile;     // relative to dir; never removed as a stale MIN_nnn.TXT
    bool writeSpectra = false;          // SPECTRUM_nnn.TXT beside every MIN_nnn.TXT
};

// Stable bubble passes by increasing E0; find counts move with their records.
void sortCatalog(MinimumCatalog& catalog);

// Sorts the catalog, then rewrites MINIMA.TXT, MINIMA.XYZ and MIN_001.TXT.. for entries
// 1..count. Each file is written under a temporary name and renamed into place; a file
// that cannot be written stops the run. Then the plain files of dir named as
// minimumFileName(k) writes them with k above count are removed, except protectedFile;
// one that cannot be removed is left as it is.
void writeResultFiles(const ResultFileContext& ctx, MinimumCatalog& catalog);

// The MINIMA.TXT layout: header, count and find sum, then every entry. A count, find count
// or entry number too wide for its field is written with as many characters as it needs.
void writeCatalogSummary(std::ostream& out, const ResultFileContext& ctx, const MinimumCatalog& catalog);

// Energy, moments and the configuration of one minimum, optionally after its title line.
void writeMinimumBody(std::ostream& out, const ResultFileContext& ctx, const MINIMUM_TYPE& record,
                      bool withTitle);

// The 3N Hessian eigenvalues, one free-form line each.
void writeHessianEigenvalues(std::ostream& out, int atomCount, const MINIMUM_TYPE& record);

// One xyz frame of atoms 1..atomCount: angstrom, eV, charges as fractions of e.
void writeXyzFrame(std::ostream& out, std::string_view symbol, int atomCount, double time,
                   double energy, const MINIMUM_TYPE& record);

// "Xe 7+ " and the model text, as the result files' titles name the cluster.
std::string clusterLabel(const ResultFileContext& ctx);

// Writes dir/name through a temporary file renamed into place; stops the run naming the
// file when it cannot be written.
void writeFileAtomically(const std::filesystem::path& dir, const std::string& name,
                         const std::function<void(std::ostream&)>& body);

// "MIN_" + k as I3.3 + ".TXT"; k above 999 with all its digits: MIN_1000.TXT.
std::string minimumFileName(int k);
// "SPECTRUM_" + k as I3.3 + ".TXT", numbered like minimumFileName.
std::string spectrumFileName(int k);

// The SPECTRUM_nnn.TXT layout of minimum k: a self-describing header, then one line per
// final pair: pair, dE (eV), wavelength (nm), oscillator strength, |<0|mu|n>|^2.
void writeSpectrumFile(std::ostream& out, const ResultFileContext& ctx, int k, const Spectrum& spectrum);

}  // namespace clusmin
