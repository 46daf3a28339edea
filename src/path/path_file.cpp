/*
 * Creates path.xyz and, when the path is switched on, measures the path and writes as many frames
 * as it has points.
 */
#include "path/path_file.h"

#include <fstream>

#include "io/run_stop.h"

namespace clusmin {

void writePathFile(const std::filesystem::path& workDir, const PathSettings& settings, PathList& path,
                   std::string_view symbol, int atomCount, std::ostream& console) {
    const std::filesystem::path file = workDir / "path.xyz";
    std::ofstream out(file, std::ios::trunc);
    if (!out) stopRun("path.xyz: cannot create file");
    if (!settings.pathSwitch) return;
    // The lengths go in as a span, which cannot grow, so path.lengths must already hold path.count
    // entries.
    pathLengths(path.points, path.count, atomCount, path.lengths);
    writePathFrames(out, path.count, path.points, path.count, path.lengths, symbol, atomCount);
    // Closing flushes the buffer, so the check below also catches a write that fails only then.
    out.close();
    if (!out) stopRun("path.xyz: cannot write file");
    console << "\n LOOK TO FILE PATH.XYZ!\n";
}

}  // namespace clusmin
