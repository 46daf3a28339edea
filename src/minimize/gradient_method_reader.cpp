/*
 * Fills the settings of the gradient methods from a free-form text file, taking five values in a
 * fixed order, and ends the run on a step that is not positive.
 */
#include "minimize/gradient_method_reader.h"

#include <sstream>

#include "io/free_form_reader.h"
#include "io/run_stop.h"

namespace clusmin {
namespace {

// A step of 0 makes the forward difference 0/0 and steepest descent halve for ever.
double readPositiveStep(FreeFormReader& reader, const char* what) {
    const double step = readReal(reader);
    // The negated test also catches a NaN, which a plain step <= 0.0 would let through.
    if (!(step > 0.0)) {
        std::ostringstream message;
        message << reader.fileName << ", line " << reader.lineNumber << ": the " << what << " must be positive, found "
                << step;
        stopRun(message.str());
    }
    return step;
}

}  // namespace

bool readGradientMethodSettings(const std::filesystem::path& path, GradientMethodSettings& settings) {
    FreeFormReader reader;
    if (!openFreeForm(reader, path, "gradmtd.ini")) return false;
    // Values gather in a local, so settings changes only once all five have been read.
    GradientMethodSettings read;
    read.method = readInt(reader);
    read.printProgress = readLogical(reader);
    read.initialStep = readPositiveStep(reader, "initial step");
    read.minimumStep = readPositiveStep(reader, "minimum step");
    read.differenceStep = readPositiveStep(reader, "difference step");
    settings = read;
    return true;
}

}  // namespace clusmin
