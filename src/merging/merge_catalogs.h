#pragma once

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "catalog/minimum_type.h"

namespace clusmin {

// The catalog of one finished run folder, as its result files hold it.
struct RunCatalog {
    std::filesystem::path folder;
    std::string title;              // first line of MINIMA.TXT, trailing blanks removed
    std::string symbol;             // two characters, e.g. "Xe"
    int atomCount = 0;              // N
    std::string modelDescription;   // the model text of the title
    std::vector<MINIMUM_TYPE> records;   // entry k at [k - 1]; Q from MINIMA.TXT, HESS from MIN_k.TXT
    std::vector<int> findCounts;
};

// Reads folder/MINIMA.TXT and the MIN_XXX.TXT file of every entry. A missing or malformed
// file, or a MIN_XXX.TXT that holds another minimum than its entry, stops the run.
RunCatalog readRunCatalog(const std::filesystem::path& folder);

// How two end points are told apart: the identity test's tolerance and whether minima are
// compared in their standard orientation (a field acts).
struct IdentitySettings {
    double minimumStep = 0.0;   // bohr, gradmtd.ini
    bool orient = false;
};

// The identity settings of the runs: from the settings files of the first run folder that has
// them (gradmtd.ini, hamilton.ini, ...), else the built-in minimum step and no field.
IdentitySettings identitySettingsOf(const std::vector<RunCatalog>& runs, std::ostream& console);

// Files every entry of every run, in argument order and entry order, against the minima
// merged so far; an identical minimum adds its find count, a new one is appended. Entries
// never change: each comparison works on copies, so the atom order of every minimum stays
// as its run wrote it. Runs whose title lines differ stop the run, naming both folders.
MinimumCatalog mergeRunCatalogs(const std::vector<RunCatalog>& runs, const IdentitySettings& identity);

// The whole merge: reads the runs, checks that they are runs of one cluster, model and start
// box (title lines, then every value line of global.ini, triatom.ini, hamilton.ini, pes.ini
// and, while the field acts, extfield.ini, compared as read), merges them and writes MINIMA.TXT, MINIMA.XYZ and the
// MIN_XXX.TXT files into outFolder (created when missing). One line per run and a summary
// go to console.
void mergeRuns(const std::filesystem::path& outFolder, const std::vector<std::filesystem::path>& runFolders,
               std::ostream& console);

// The program clusmin_merge OUT_FOLDER RUN_FOLDER...: returns the exit status (0 merged,
// 1 input or output error, 2 bad command line).
int runMergeMain(int argc, char** argv);

}  // namespace clusmin
