// The settings of a run, read once, in this order:
//   gradmtd.ini   gradientMethodInit   optional: built-in values when missing
//   global.ini    clusterStateInit     N and the box
//   triatom.ini   triatomInit          damping, three-body order
//   hamilton.ini  hamiltonianInit      the model switches (elementInit builds the curves)
//   extfield.ini  hamiltonianInit      only when the field switch is on
//   pes.ini       surfaceInit          state, reserved switch, frozen-eigenvector Hessian
//   path.ini      pathInit
//   (the run's first console line)
//   darudiv.ini   readSearchSettings
//   engine.ini    readEngineSettings   optional: the exact engine when missing
//   hopping.ini   readHoppingSettings  optional: single probes when missing
// pathInit pulls in the others through their dependencies; each initialization runs once
// and sets its done flag last. Further optional files go after engine.ini.
#include "config/init_chain.h"

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>
#include <system_error>
#include <type_traits>
#include <utility>
#include <variant>

#include "catalog/minimum_type.h"
#include "config/model_switch_list.h"
#include "io/free_form_reader.h"
#include "io/free_form_writer.h"
#include "io/run_stop.h"
#include "io/token_parser.h"
#include "minimize/gradient_method_reader.h"

namespace clusmin {
namespace {

// Adds the name to filesRead before opening, so the list holds the file even if the opening then
// stops the run. openOptionalSettings does it the other way round and lists a file once it is
// open.
FreeFormReader openSettings(SettingsChain& chain, const char* name) {
    chain.filesRead.emplace_back(name);
    return openFreeFormOrStop(chain.settings.workDir / name, name);
}

// The position put in front of error messages. It takes the reader's current line number, so it
// has to be called before a further read moves the reader on.
std::string lineOf(const FreeFormReader& reader) {
    return reader.fileName + ", line " + std::to_string(reader.lineNumber);
}

// The records of one settings file in line order, each into the setting modelSwitchList
// names for that file and line.
void readSwitchFile(FreeFormReader& in, ModelSwitches& m, std::string_view file) {
    // The loop has no upper bound: it ends at the first line number for which the list has no
    // entry. The numbers of a file must therefore run from 1 without a gap, or the entries behind
    // the gap would not be read. A file name absent from the list reads nothing.
    for (int line = 1;; ++line) {
        const ModelSwitchEntry* entry = nullptr;
        for (const ModelSwitchEntry& e : modelSwitchList()) {
            if (e.file == file && e.line == line) entry = &e;
        }
        if (entry == nullptr) return;
        // The entry holds a variant of pointers to members, and the type of the member picks the
        // parser: bool as a logical, int as a whole number, anything else as a real. A switch of a
        // further type would fall into the real branch unless it gets its own.
        std::visit(
            [&](auto member) {
                using T = std::remove_reference_t<decltype(m.*member)>;
                if constexpr (std::is_same_v<T, bool>) m.*member = readLogical(in);
                else if constexpr (std::is_same_v<T, int>) m.*member = readInt(in);
                else m.*member = readReal(in);
            },
            entry->member);
    }
}

// switchProblem answers with the text of the complaint, and an empty text lets the run go on. It
// gets the complete set of switches and the element profile, so whatever a file's check depends on
// must have been read before this call.
void stopOnSwitchProblem(const ModelSettings& model, const char* file) {
    const std::string problem = switchProblem(model.switches, *model.profile, file);
    if (!problem.empty()) stopRun(problem);
}

// A chain made with a null console runs silently; callers need no test of their own.
void writeLine(SettingsChain& chain, std::initializer_list<FreeItem> items) {
    if (chain.console != nullptr) writeFreeForm(*chain.console, items);
}

}  // namespace

// The profile and the console are kept as pointers, not copied. Both must outlive the chain, and
// the profile also any RunSettings copied out of it, since the copy carries the same pointer.
SettingsChain makeSettingsChain(const std::filesystem::path& workDir, const ElementProfile& profile,
                                std::ostream* console) {
    SettingsChain chain;
    chain.settings.workDir = workDir;
    chain.settings.model.profile = &profile;
    chain.console = console;
    return chain;
}

// The callback runs between path.ini and darudiv.ini: it sees the model, surface and path settings
// filled in, while the search, engine and hopping settings have not been read yet. An empty
// callback is skipped. The result is a copy, so later changes to the chain do not reach it. The
// three readers after the callback have no done flag, so a second call reads their files again,
// while pathInit returns at once.
RunSettings readRunSettings(SettingsChain& chain, const std::function<void(const RunSettings&)>& beforeSearchSettings) {
    pathInit(chain);
    if (beforeSearchSettings) beforeSearchSettings(chain.settings);
    readSearchSettings(chain);
    readEngineSettings(chain);
    readHoppingSettings(chain);
    return chain.settings;
}

void clusterStateInit(SettingsChain& chain) {
    if (chain.done.clusterState) return;
    FreeFormReader in = openSettings(chain, "global.ini");
    const int atomCount = readInt(in);
    // Just the lower bound is tested here. The upper one, the record capacity NN, waits for
    // minimumTypeInit, so code that runs in between must not assume that N fits a record.
    if (atomCount < 1) {
        stopRun(lineOf(in) + ": the number of atoms must be at least 1, found " + std::to_string(atomCount));
    }
    const double boxLength = readReal(in);
    chain.settings.model.atomCount = atomCount;
    chain.settings.boxLength = boxLength;
    chain.done.clusterState = true;
}

// Reads no file itself. It is a link of the chain that makes sure N and the box are known before
// surfaceInit goes on.
void coordinateVectorInit(SettingsChain& chain) {
    if (chain.done.coordinateVector) return;
    clusterStateInit(chain);
    chain.done.coordinateVector = true;
}

// makeTables takes no argument, so N is not needed for the curves; the call of clusterStateInit
// keeps global.ini ahead of them in whichever order the initializations are asked for.
void elementInit(SettingsChain& chain) {
    if (chain.done.element) return;
    clusterStateInit(chain);
    chain.settings.model.curves = chain.settings.model.profile->makeTables();
    chain.done.element = true;
}

// Reads the switches without judging them. hamiltonianInit checks them once hamilton.ini is in
// too, because the check looks at the switches of both files together.
void triatomInit(SettingsChain& chain) {
    if (chain.done.triatom) return;
    clusterStateInit(chain);
    FreeFormReader in = openSettings(chain, "triatom.ini");
    readSwitchFile(in, chain.settings.model.switches, "triatom.ini");
    chain.done.triatom = true;
}

void hamiltonianInit(SettingsChain& chain) {
    if (chain.done.hamiltonian) return;
    clusterStateInit(chain);
    elementInit(chain);
    triatomInit(chain);
    ModelSettings& model = chain.settings.model;
    {
        FreeFormReader in = openSettings(chain, "hamilton.ini");
        readSwitchFile(in, model.switches, "hamilton.ini");
    }
    // Both checks wait until both files are read. When each file has a problem, the one of
    // triatom.ini is reported, as it is asked for first.
    stopOnSwitchProblem(model, "triatom.ini");
    stopOnSwitchProblem(model, "hamilton.ini");
    // The switch must have its final value here, which is why this comes after hamilton.ini. With
    // the switch off extfield.ini is not opened, may be missing, and does not appear in filesRead.
    if (model.switches.externalFieldSwitch) {
        FreeFormReader in = openSettings(chain, "extfield.ini");
        readSwitchFile(in, model.switches, "extfield.ini");
        stopOnSwitchProblem(model, "extfield.ini");
    }
    chain.done.hamiltonian = true;
}

void surfaceInit(SettingsChain& chain) {
    if (chain.done.surface) return;
    coordinateVectorInit(chain);
    hamiltonianInit(chain);
    FreeFormReader in = openSettings(chain, "pes.ini");
    ModelSettings& model = chain.settings.model;
    model.stateIndex = readInt(in);
    // N is checked against the record capacity only later; the check counts in long long.
    if (!stateNumberInRange(model.stateIndex, model.atomCount)) {
        stopRun(lineOf(in) + ": " + stateNumberProblem(model.stateIndex, model.atomCount));
    }
    chain.settings.pesReservedSwitch = readLogical(in);
    model.frozenEigenvectorHessian = readLogical(in);
    chain.done.surface = true;
}

void gradientMethodInit(SettingsChain& chain) {
    if (chain.done.gradientMethod) return;
    // Listed before the attempt to read it, so filesRead names gradmtd.ini even when the built-in
    // values are used.
    chain.filesRead.emplace_back("gradmtd.ini");
    if (!readGradientMethodSettings(chain.settings.workDir / "gradmtd.ini", chain.settings.gradientMethod)) {
        writeLine(chain, {"File 'gradmtd.ini' not used!"});
    }
    // Marked done in both cases, so the built-in values are announced only once.
    chain.done.gradientMethod = true;
}

// Checks that N fits the fixed size of a catalog record. gradientMethodInit comes first, which
// puts gradmtd.ini and its console message ahead of global.ini. N = NN passes and N = NN + 1
// stops, but only after surfaceInit, so a mistake in hamilton.ini or pes.ini is reported before an
// N that is too large.
void minimumTypeInit(SettingsChain& chain) {
    if (chain.done.minimumType) return;
    gradientMethodInit(chain);
    surfaceInit(chain);
    const int atomCount = chain.settings.model.atomCount;
    if (atomCount <= NN) {
        chain.done.minimumType = true;
        return;
    }
    writeLine(chain, {"NN = ", atomCount, " MINIMUM_TYPE_NN = ", NN});
    stopRun("NUMBER OF ATOMS EXCEEDS DIMENSION OF THE MINIMUM_TYPE!\nglobal.ini, line 1: the number of atoms must be 1.." +
            std::to_string(NN) + ", found " + std::to_string(atomCount));
}

// The top of the dependency chain: minimumTypeInit calls gradientMethodInit and then surfaceInit,
// which reaches global.ini, triatom.ini, hamilton.ini and pes.ini in turn. Reordering the calls
// inside those functions changes the order in which files are read and errors appear.
void pathInit(SettingsChain& chain) {
    if (chain.done.path) return;
    minimumTypeInit(chain);
    FreeFormReader in = openSettings(chain, "path.ini");
    PathSettings& p = chain.settings.path;
    p.pathSwitch = readLogical(in);
    p.pathCapacity = readInt(in);
    p.unusedSwitch = readLogical(in);
    chain.done.path = true;
}

namespace {

// Whole numbers are passed as double as well. The stream's default format prints them without
// decimals, so an engine of 2 gives "engine must be 0 or 1, found 2".
[[noreturn]] void stopValue(const FreeFormReader& in, const std::string& what, double found) {
    std::ostringstream message;
    message << lineOf(in) << ": " << what << ", found " << found;
    stopRun(message.str());
}

double readPositive(FreeFormReader& in, const char* name) {
    const double value = readReal(in);
    // Written as a negated comparison so that a NaN, for which every ordering is false, is refused
    // along with zero and negative values.
    if (!(value > 0.0)) stopValue(in, std::string(name) + " must be positive", value);
    return value;
}

// An optional settings file: false when the folder has none. One that is there but cannot
// be read stops the run, since going on without it would silently change the search.
bool openOptionalSettings(SettingsChain& chain, FreeFormReader& in, const std::string& name) {
    const std::filesystem::path path = chain.settings.workDir / name;
    if (!openFreeForm(in, path, name)) {
        // The error_code overload does not throw. If the lookup itself fails it returns false, and
        // the file then counts as missing.
        std::error_code error;
        if (std::filesystem::exists(path, error)) stopRun(name + ": cannot open file");
        return false;
    }
    chain.filesRead.push_back(name);
    return true;
}

// The value of a keyword line that names one of choices; the message lists them in order.
template <typename Choice>
Choice choice(FreeFormReader& in, std::string_view key, std::string_view value,
              std::initializer_list<std::pair<std::string_view, Choice>> choices) {
    // Collects the names passed over while searching, so the list is complete exactly when nothing
    // matched. The match is exact, including upper and lower case.
    std::string names;
    std::size_t k = 0;
    for (const auto& [name, chosen] : choices) {
        if (name == value) return chosen;
        // The separator depends on the position: nothing before the first name, " or " before the
        // last, a comma otherwise. Three choices give "central, forward or analytic", two give
        // "forward or central".
        names += std::string(k == 0 ? "" : k + 1 == choices.size() ? " or " : ", ") + std::string(name);
        ++k;
    }
    stopRun(lineOf(in) + ": " + std::string(key) + " must be " + names + ", found \"" + std::string(value) + "\"");
}

// The keyword lines of hopping.ini: "key value", the rest of the line a comment; each key
// at most once.
void readHoppingKeywords(FreeFormReader& in, HoppingSettings& h) {
    // The keys are views of literals or of the constant hoppingMoveKeys, so they stay valid after
    // the table is gone. The read functions refer to in, h and real by reference and must not
    // outlive this call.
    struct Keyword {
        std::string_view key;
        std::function<void(std::string_view value)> read;
    };
    // Parses a real and holds it to a range with both ends included. The negated test also refuses
    // a NaN.
    const auto real = [&](std::string_view key, std::string_view token, double low, double high) {
        double value = 0.0;
        if (parseRealToken(token, value) != TokenStatus::ok) {
            stopRun(lineOf(in) + ": " + std::string(key) + " needs a number, found \"" + std::string(token) + "\"");
        }
        if (!(value >= low && value <= high)) {
            std::ostringstream range;
            range << key << " must be from " << low << " to " << high;
            stopValue(in, range.str(), value);
        }
        return value;
    };
    std::vector<Keyword> keywords;
    for (int m = 0; m < hoppingMoveCount; ++m) {
        const std::string_view key = hoppingMoveKeys[std::size_t(m)];
        // m and key are captured by value because they end with each pass of the loop, long before
        // the function is called; a reference would dangle.
        keywords.push_back({key, [&, m, key](std::string_view v) { h.moveShares[std::size_t(m)] = real(key, v, 0.0, 1.0e6); }});
    }
    keywords.push_back({"lbfgsMemory", [&](std::string_view v) {
        // The parser writes straight into the setting before the range is tested. That is harmless
        // only because a refused value stops the run.
        if (parseIntToken(v, h.quenchMemory) != TokenStatus::ok || h.quenchMemory < 1 || h.quenchMemory > 64) {
            stopRun(lineOf(in) + ": lbfgsMemory must be a whole number from 1 to 64, found \"" + std::string(v) + "\"");
        }
    }});
    keywords.push_back({"hessianDifferences", [&](std::string_view v) {
        h.hessian = choice<StationaryHessian>(in, "hessianDifferences", v,
                                              {{"forward", StationaryHessian::forward},
                                               {"central", StationaryHessian::central}});
    }});
    keywords.push_back({"hessian", [&](std::string_view v) {
        h.hessian = choice<StationaryHessian>(in, "hessian", v,
                                              {{"central", StationaryHessian::central},
                                               {"forward", StationaryHessian::forward},
                                               {"analytic", StationaryHessian::analytic}});
    }});
    keywords.push_back({"quenchTolerance", [&](std::string_view v) { h.quenchTolerance = real("quenchTolerance", v, 0.0, 1.0); }});
    keywords.push_back({"quenchResidual", [&](std::string_view v) { h.quenchResidual = real("quenchResidual", v, 0.0, 1.0e-3); }});
    keywords.push_back({"quenchGuards", [&](std::string_view v) {
        if (parseIntToken(v, h.quenchGuards) != TokenStatus::ok || h.quenchGuards < 1 || h.quenchGuards > 2) {
            stopRun(lineOf(in) + ": quenchGuards must be 1 or 2, found \"" + std::string(v) + "\"");
        }
    }});
    keywords.push_back({"kramersPairs", [&](std::string_view v) {
        h.kramersPairs = choice<bool>(in, "kramersPairs", v, {{"T", true}, {"F", false}});
    }});
    keywords.push_back({"fileWindow", [&](std::string_view v) { h.fileWindow = real("fileWindow", v, 0.0, 100.0); }});
    // The value is a single word, so the path ends at its first blank. Nothing here looks whether
    // the file exists.
    keywords.push_back({"seedCatalog", [&](std::string_view v) { h.seedCatalog = std::string(v); }});
    keywords.push_back({"startLattice", [&](std::string_view v) {
        h.startLattice = choice<StartLattice>(in, "startLattice", v,
                                              {{"icosahedral", StartLattice::icosahedral}, {"none", StartLattice::none}});
    }});
    keywords.push_back({"preRelax", [&](std::string_view v) {
        h.preRelax = choice<PreRelax>(in, "preRelax", v,
                                      {{"neutral", PreRelax::neutral},
                                       {"spinFree", PreRelax::spinFree},
                                       {"auto", PreRelax::automatic},
                                       {"none", PreRelax::none}});
    }});
    keywords.push_back({"method", [&](std::string_view v) {
        h.method = choice<SearchMethod>(in, "method", v,
                                        {{"hopping", SearchMethod::hopping}, {"population", SearchMethod::population}});
    }});
    keywords.push_back({"populationSize", [&](std::string_view v) {
        if (parseIntToken(v, h.populationSize) != TokenStatus::ok || h.populationSize < 2 || h.populationSize > 1000) {
            stopRun(lineOf(in) + ": populationSize must be a whole number from 2 to 1000, found \"" + std::string(v) + "\"");
        }
    }});
    keywords.push_back({"mutationShare", [&](std::string_view v) { h.mutationShare = real("mutationShare", v, 0.0, 1.0); }});
    keywords.push_back({"epochGenerations", [&](std::string_view v) {
        if (parseIntToken(v, h.epochGenerations) != TokenStatus::ok || h.epochGenerations < 0 || h.epochGenerations > 1000000) {
            stopRun(lineOf(in) + ": epochGenerations must be a whole number from 0 to 1000000, found \"" + std::string(v) + "\"");
        }
    }});
    // Holds the keys of the table, not of the line: the local string key is destroyed at the end
    // of each pass, and a view of it would dangle.
    std::vector<std::string_view> seen;
    while (!onlyBlankLinesLeft(in)) {
        const std::string line = readLine(in, 400);
        std::istringstream words(line);
        std::string key, value;
        if (!(words >> key)) continue;
        const auto known = std::find_if(keywords.begin(), keywords.end(), [&](const Keyword& k) { return k.key == key; });
        if (known == keywords.end()) stopRun(lineOf(in) + ": unknown setting \"" + key + "\"");
        if (std::find(seen.begin(), seen.end(), known->key) != seen.end()) {
            stopRun(lineOf(in) + ": " + key + " is set twice");
        }
        // The older spelling of the same setting.
        const auto other = known->key == "hessian" ? "hessianDifferences" : known->key == "hessianDifferences" ? "hessian" : "";
        // other is a plain character pointer, so it is wrapped in a view to compare the text and
        // not the address. It is empty for keys with a single spelling, which skips the search.
        if (!std::string_view(other).empty() && std::find(seen.begin(), seen.end(), std::string_view(other)) != seen.end()) {
            stopRun(lineOf(in) + ": " + key + " and " + other + " are the same setting; give one of them");
        }
        if (!(words >> value)) stopRun(lineOf(in) + ": " + key + " needs a value");
        seen.push_back(known->key);
        known->read(value);
    }
    // The checks from here on combine several settings and so wait for the last line, which lets
    // the keywords come in any order. Their messages give the line where reading ended, not that
    // of the setting at fault. Shares are relative and need not add up to 1: "displaceMove 0"
    // alone leaves a total of 0.25 from reseatMove, while "reseatMove 0" as well leaves 0 and
    // stops.
    double total = 0.0;
    for (double share : h.moveShares) total += share;
    if (!(total > 0.0)) stopRun(lineOf(in) + ": the move shares add up to zero");
    if (h.fileWindow > 0.0 && !(h.quenchTolerance > 0.0)) {
        stopRun(lineOf(in) + ": fileWindow needs quenchTolerance: only a loose quench can skip its polish");
    }
    if (h.quenchResidual > 0.0 && !(h.quenchTolerance > 0.0)) {
        stopRun(lineOf(in) + ": quenchResidual needs quenchTolerance: it loosens only a loose quench's solves");
    }
    // Compares with the default of 2, so a line "quenchGuards 2" is accepted without
    // quenchTolerance.
    if (h.quenchGuards != 2 && !(h.quenchTolerance > 0.0)) {
        stopRun(lineOf(in) + ": quenchGuards needs quenchTolerance: it changes only a loose quench's solves");
    }
    if (h.kramersPairs && !(h.quenchTolerance > 0.0)) {
        stopRun(lineOf(in) + ": kramersPairs needs quenchTolerance: it changes only a loose quench's solves");
    }
    if (h.kramersPairs && h.quenchGuards != 2) {
        stopRun(lineOf(in) + ": kramersPairs keeps a whole guard pair: it cannot go with quenchGuards 1");
    }
    // A residual without a tolerance has already stopped above, so this concerns files that set
    // both. With quenchTolerance 1e-4, a residual of 1e-5 or 1e-4 passes and 1e-3 stops; with both
    // at 0 nothing happens.
    if (h.quenchResidual > h.quenchTolerance) {
        stopRun(lineOf(in) + ": quenchResidual must not exceed quenchTolerance: the gradient would be noise at the quench's end");
    }
}

}  // namespace

void readEngineSettings(SettingsChain& chain) {
    FreeFormReader in;
    if (!openOptionalSettings(chain, in, "engine.ini")) return;
    EngineSettings& e = chain.settings.engine;
    const int engine = readInt(in);
    if (engine != 0 && engine != 1) stopValue(in, "engine must be 0 or 1", engine);
    e.engine = EngineKind(engine);
    e.forceTolerance = readPositive(in, "forceTolerance");
    e.maxIterations = readInt(in);
    if (e.maxIterations < 1) stopValue(in, "maxIterations must be at least 1", e.maxIterations);
    e.hessianStep = readPositive(in, "hessianStep");
    // The fifth value is optional: a file that ends after hessianStep leaves the spectra off.
    if (!onlyBlankLinesLeft(in)) e.spectraSwitch = readLogical(in);
}

void readHoppingSettings(SettingsChain& chain) {
    FreeFormReader in;
    if (!openOptionalSettings(chain, in, "hopping.ini")) return;
    HoppingSettings& h = chain.settings.hopping;
    // Starts from the defaults, so that a keyword left out of the file cannot keep a value from an
    // earlier reading; this function has no done flag to prevent a second one.
    h = HoppingSettings{};
    h.hoppingSwitch = readLogical(in);
    h.stepsPerWalker = readInt(in);
    // Zero is allowed: the walker then consists of its first quench.
    if (h.stepsPerWalker < 0) stopValue(in, "stepsPerWalker must not be negative", h.stepsPerWalker);
    h.temperature = readPositive(in, "temperature");
    h.stepSize = readPositive(in, "stepSize");
    h.acceptanceTarget = readReal(in);
    if (!(h.acceptanceTarget >= 0.0 && h.acceptanceTarget < 1.0))
        stopValue(in, "acceptanceTarget must be at least 0 and below 1", h.acceptanceTarget);
    // Runs with the hopping switch off too, so a bad keyword line stops the run even when no
    // walker would use it.
    readHoppingKeywords(in, h);
}

void readSearchSettings(SettingsChain& chain) {
    FreeFormReader in = openSettings(chain, "darudiv.ini");
    SearchSettings& s = chain.settings.search;
    s.seed = readInt(in);
    s.probeCount = readInt(in);
    s.catalogCapacity = readInt(in);
    s.announceProbes = readLogical(in);
    s.startMode = readInt(in);
    if (s.startMode < 0 || s.startMode > 2) {
        stopRun(lineOf(in) + ": start mode must be 0, 1 or 2, found " + std::to_string(s.startMode));
    }
    // The source file and the amplitude are read for every start mode, so both lines keep their
    // place in darudiv.ini whichever mode is chosen.
    s.sourceFile = readText(in, sourceFileLength);
    s.perturbationAmplitude = readReal(in);
}

}  // namespace clusmin
