#include "minimize/gradient_method_reader.h"

#include "io/free_form_reader.h"

namespace clusmin {

bool readGradientMethodSettings(const std::filesystem::path& path, GradientMethodSettings& settings) {
    FreeFormReader reader;
    if (!openFreeForm(reader, path, "gradmtd.ini")) return false;
    GradientMethodSettings read;
    read.method = readInt(reader);
    read.printProgress = readLogical(reader);
    read.initialStep = readReal(reader);
    read.minimumStep = readReal(reader);
    read.differenceStep = readReal(reader);
    settings = read;
    return true;
}

}  // namespace clusmin
