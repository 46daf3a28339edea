#pragma once

#include <atomic>
#include <filesystem>
#include <ostream>
#include <string>

#include "catalog/minimum_type.h"
#include "config/run_settings.h"
#include "search/executor.h"

namespace clusmin {

// A catalog names its cluster in its first line ("... ENERGY FOR Xe 4+ ..."); re-filing the
// minima of another gas or size would file geometries of the wrong shape, so the run stops.
// A file without such a header passes.
void checkCatalogCluster(const std::filesystem::path& file, const std::string& name, const RunSettings& s);

// Re-files the catalog of sourceFile (start mode 1) into `catalog`, each entry with its
// find count. Its result files are written once, after the last entry: the source is usually
// this folder's own MINIMA.TXT, and rewriting it entry by entry would lose the entries not yet
// re-filed if the run were killed or interrupted meanwhile. No source file: a fresh search.
// Returns false when interrupted; the result files are then as they were.
bool refileCatalog(const RunSettings& s, MinimumCatalog& catalog, std::ostream& console, Executor& executor,
                   int lookahead, long& degenerateGradients, const std::atomic<bool>& interrupt);

}  // namespace clusmin
