/*
 * Fills the run settings from the .ini files through initializations that call one another, so
 * pathInit pulls in all the others; only the search settings are read separately. The calls fix
 * the order of opening: gradmtd, global, triatom, hamilton, extfield when the field is on, pes,
 * path. Done flags in the shared context keep a file from being read twice. Values are taken by
 * position, so the order of the reads in a function is the layout of its file. A value that fails
 * a check ends the run through stopRun.
 */
#include "config/module_init.h"

#include <algorithm>
#include <climits>
#include <string>

#include "io/free_form_reader.h"
#include "io/free_form_writer.h"
#include "io/run_stop.h"
#include "minimize/gradient_method_reader.h"

namespace clusmin {
namespace {

FreeFormReader openSettings(RunContext& ctx, const char* name) {
    // Recorded before the open, so a file that cannot be opened is still the last entry.
    ctx.filesRead.emplace_back(name);
    return openFreeFormOrStop(ctx.settings.workDir / name, name);
}

std::string lineOf(const FreeFormReader& reader) {
    // This is the reader's current line, so a check that uses it belongs right after the read of
    // its value, before another read moves on.
    return reader.fileName + ", line " + std::to_string(reader.lineNumber);
}

}  // namespace

void clusterStateInit(RunContext& ctx) {
    if (ctx.done.clusterState) return;
    FreeFormReader in = openSettings(ctx, "global.ini");
    const int atomCount = readInt(in);
    if (atomCount < 1) {
        stopRun(lineOf(in) + ": the number of atoms must be at least 1, found " + std::to_string(atomCount));
    }
    const double boxLength = readReal(in);
    ctx.settings.atomCount = atomCount;
    ctx.settings.boxLength = boxLength;
    ctx.done.clusterState = true;
}

void coordinateVectorInit(RunContext& ctx) {
    if (ctx.done.coordinateVector) return;
    // There is no file for this step; it only makes sure that the atom count is known.
    clusterStateInit(ctx);
    ctx.done.coordinateVector = true;
}

void elementInit(RunContext& ctx) {
    if (ctx.done.element) return;
    clusterStateInit(ctx);
    // The profile pointer is null by default and must be set before the chain starts.
    ctx.settings.curves = ctx.settings.profile->makeTables();
    ctx.done.element = true;
}

void triatomInit(RunContext& ctx) {
    if (ctx.done.triatom) return;
    clusterStateInit(ctx);
    FreeFormReader in = openSettings(ctx, "triatom.ini");
    ModelSwitches& m = ctx.settings.modelSwitches;
    m.dampingSwitch = readLogical(in);
    // Not checked here, because the order matters only with threeBodySwitch on, and
    // hamiltonianInit reads that switch later.
    m.threeBodyOrder = readInt(in);
    ctx.done.triatom = true;
}

void hamiltonianInit(RunContext& ctx) {
    if (ctx.done.hamiltonian) return;
    clusterStateInit(ctx);
    elementInit(ctx);
    triatomInit(ctx);
    ModelSwitches& m = ctx.settings.modelSwitches;
    // N is checked against the record capacity only later; a huge N must not overflow here.
    m.basisSize = int(std::min<long long>(6LL * ctx.settings.atomCount, INT_MAX));
    // With N = 400000000 this is 1200000000 and fits, while 6N = 2400000000 is cut to INT_MAX.
    m.halfBasisSize = int(std::min<long long>(3LL * ctx.settings.atomCount, INT_MAX));
    {
        FreeFormReader in = openSettings(ctx, "hamilton.ini");
        m.inducedDipoleSwitch = readLogical(in);
        m.threeBodySwitch = readLogical(in);
        m.spinOrbitSwitch = readLogical(in);
        m.overlapSwitch = readLogical(in);
        m.externalFieldSwitch = readLogical(in);
    }
    // Orders the compiled gas has no coefficients for would silently drop the term.
    const int maxOrder = ctx.settings.profile->maxThreeBodyOrder;
    // The test needs values from two files, so it waits for both. With the switch off, an order
    // outside the range is accepted. The message spells out file and line because the triatom.ini
    // reader no longer exists here.
    if (m.threeBodySwitch && (m.threeBodyOrder < 1 || m.threeBodyOrder > maxOrder)) {
        stopRun("triatom.ini, line 2: three-body order " + std::to_string(m.threeBodyOrder) +
                " is not supported for " + std::string(ctx.settings.profile->symbol) + " (allowed 1.." +
                std::to_string(maxOrder) + ")");
    }
    // With the field off, extfield.ini is not opened and may be absent; code and strength keep
    // their defaults of 0.
    if (m.externalFieldSwitch) {
        FreeFormReader in = openSettings(ctx, "extfield.ini");
        m.fieldCode = readInt(in);
        m.fieldStrength = readReal(in);
    }
    ctx.done.hamiltonian = true;
}

void surfaceInit(RunContext& ctx) {
    if (ctx.done.surface) return;
    coordinateVectorInit(ctx);
    hamiltonianInit(ctx);
    FreeFormReader in = openSettings(ctx, "pes.ini");
    SurfaceSettings& s = ctx.settings.surface;
    s.stateIndex = readInt(in);
    // Computed afresh in 64 bits, not taken from the capped basisSize. For 3 atoms, states 1 to 18
    // pass and 19 stops the run.
    const long long basisSize = 6LL * ctx.settings.atomCount;
    if (s.stateIndex < 1 || s.stateIndex > basisSize) {
        stopRun(lineOf(in) + ": state number " + std::to_string(s.stateIndex) + " is outside 1.." +
                std::to_string(basisSize));
    }
    // This value stands before frozenEigenvectorHessian in the file, so dropping the read would
    // hand that switch the wrong entry.
    s.reservedSwitch = readLogical(in);
    s.frozenEigenvectorHessian = readLogical(in);
    ctx.done.surface = true;
}

void gradientMethodInit(RunContext& ctx) {
    if (ctx.done.gradientMethod) return;
    // Bypasses openSettings, which would stop the run if the file could not be opened; this one is
    // optional, yet it is listed even when it is not used.
    ctx.filesRead.emplace_back("gradmtd.ini");
    if (!readGradientMethodSettings(ctx.settings.workDir / "gradmtd.ini", ctx.settings.gradientMethod)) {
        writeFreeForm(*ctx.console, {"File 'gradmtd.ini' not used!"});
    }
    // Marked done in both cases, so the built-in values are announced only once.
    ctx.done.gradientMethod = true;
}

void minimumTypeInit(RunContext& ctx) {
    if (ctx.done.minimumType) return;
    gradientMethodInit(ctx);
    surfaceInit(ctx);
    // A count equal to NN passes. surfaceInit must come first, since it brings in global.ini;
    // until then the count is still 0 and the test would mean nothing.
    if (ctx.settings.atomCount <= NN) {
        ctx.done.minimumType = true;
        return;
    }
    writeFreeForm(*ctx.console, {"NN = ", ctx.settings.atomCount, " MINIMUM_TYPE_NN = ", NN});
    stopRun("NUMBER OF ATOMS EXCEEDS DIMENSION OF THE MINIMUM_TYPE!");
}

void pathInit(RunContext& ctx) {
    if (ctx.done.path) return;
    minimumTypeInit(ctx);
    FreeFormReader in = openSettings(ctx, "path.ini");
    PathSettings& p = ctx.settings.path;
    p.pathSwitch = readLogical(in);
    p.pathCapacity = readInt(in);
    p.unusedSwitch = readLogical(in);
    ctx.done.path = true;
}

// No done flag guards this one: a second call opens and reads the file again.
void readSearchSettings(RunContext& ctx) {
    FreeFormReader in = openSettings(ctx, "darudiv.ini");
    SearchSettings& s = ctx.settings.search;
    s.seed = readInt(in);
    s.probeCount = readInt(in);
    s.catalogCapacity = readInt(in);
    s.announceProbes = readLogical(in);
    s.startMode = readInt(in);
    if (s.startMode < 0 || s.startMode > 2) {
        stopRun(lineOf(in) + ": start mode must be 0, 1 or 2, found " + std::to_string(s.startMode));
    }
    // Read in every start mode, because perturbationAmplitude follows it in the file.
    s.sourceFile = readText(in, sourceFileLength);
    s.perturbationAmplitude = readReal(in);
}

}  // namespace clusmin
