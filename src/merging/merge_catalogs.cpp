#include "merging/merge_catalogs.h"

#include <array>
#include <charconv>
#include <cstddef>
#include <cstring>
#include <iostream>
#include <new>
#include <string_view>

#include "analysis/identity.h"
#include "analysis/orientation.h"
#include "catalog/read_catalog.h"
#include "catalog/result_files.h"
#include "config/init_chain.h"
#include "elements/element_profile.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
#include "io/token_parser.h"
#include "linalg/diagnostic_sink.h"
#include "minimize/gradient_method_settings.h"
#include "model/spin_orbit_field.h"
#include "units/units.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;

std::string label(const fs::path& folder, const std::string& name) { return (folder / name).string(); }

std::string withoutTrailing(std::string text) {
    while (!text.empty() && (text.back() == ' ' || text.back() == '\r')) text.pop_back();
    return text;
}

// " LOCAL MINIMA OF ENERGY FOR Xe 4+ DIM + SO": the gas, N and the model text.
void parseTitle(RunCatalog& run, const std::string& file) {
    const std::size_t at = run.title.find("ENERGY FOR ");
    const std::size_t symbolAt = at == std::string::npos ? at : at + 11;
    const std::size_t plus = at == std::string::npos ? at : run.title.find('+', symbolAt);
    if (plus == std::string::npos || plus < symbolAt + 3) {
        stopRun(file + ", line 1: expected a catalog title \"... ENERGY FOR Xe 4+ ...\", found \"" + run.title + "\"");
    }
    run.symbol = run.title.substr(symbolAt, 2);
    std::string_view count = std::string_view(run.title).substr(symbolAt + 2, plus - symbolAt - 2);
    while (!count.empty() && count.front() == ' ') count.remove_prefix(1);
    if (parseIntToken(count, run.atomCount) != TokenStatus::ok || run.atomCount < 1 || run.atomCount > NN) {
        stopRun(file + ", line 1: expected a cluster size from 1 to " + std::to_string(NN) + " before \"+\", found \"" +
                std::string(count) + "\"");
    }
    run.modelDescription = plus + 2 <= run.title.size() ? run.title.substr(plus + 2) : std::string();
}

// The find count of an entry line "  1. MINIMUM (FOUND    4 -TIMES):".
int entryFinds(const FreeFormReader& in, const std::string& line) {
    const std::size_t open = line.find("(FOUND");
    int finds = 0;
    if (open != std::string::npos) {
        std::string_view rest = std::string_view(line).substr(open + 6);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
        const std::size_t end = rest.find(' ');
        if (parseIntToken(rest.substr(0, end), finds) == TokenStatus::ok) return finds;
    }
    stopRun(in.fileName + ", line " + std::to_string(in.lineNumber) + ": expected an entry line \"k. MINIMUM (FOUND n -TIMES):\", found \"" +
            withoutTrailing(line) + "\"");
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The Hessian eigenvalues of entry k from its MIN_k.TXT, which must hold that entry.
void readHessian(const fs::path& folder, int k, MINIMUM_TYPE& entry, int atomCount) {
    const std::string name = minimumFileName(k);
    FreeFormReader in = openFreeFormOrStop(folder / name, label(folder, name));
    MINIMUM_TYPE own = entry;
    readMinimumBody(in, own, true, atomCount);
    bool same = sameBits(own.E0, entry.E0) && sameBits(own.Jxx, entry.Jxx) && sameBits(own.Jyy, entry.Jyy) &&
                sameBits(own.Jzz, entry.Jzz);
    for (int i = 0; i < atomCount; ++i) {
        const auto a = std::size_t(i);
        same = same && sameBits(own.X[a], entry.X[a]) && sameBits(own.Y[a], entry.Y[a]) && sameBits(own.Z[a], entry.Z[a]);
    }
    if (!same) {
        stopRun(in.fileName + ": holds another minimum than entry " + std::to_string(k) + " of " +
                label(folder, "MINIMA.TXT") + " (a result file of another run?)");
    }
    skipLine(in);   // the blank line
    skipLine(in);   // EIGENVALUES OF HESSIAN
    skipLine(in);   // its underline
    for (int i = 1; i <= 3 * atomCount; ++i) {
        std::array<double, 2> numberAndValue{};
        readReals(in, numberAndValue.data(), 2);
        entry.HESS[std::size_t(i - 1)] = numberAndValue[1];
    }
}

const ElementProfile* profileOf(const std::string& symbol) {
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()})
        if (p->symbol == symbol) return p;
    return nullptr;
}

void checkOneCluster(const std::vector<RunCatalog>& runs) {
    for (const RunCatalog& run : runs) {
        if (run.title != runs.front().title) {
            stopRun(label(run.folder, "MINIMA.TXT") + " and " + label(runs.front().folder, "MINIMA.TXT") +
                    " hold different clusters or models (\"" + run.title + "\" and \"" + runs.front().title +
                    "\"); only runs of one cluster and model merge");
        }
    }
}

std::string realText(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value).ptr;   // shortest round trip
    return std::string(text.data(), end);
}

std::string logicalText(bool value) { return value ? "T" : "F"; }

// One value line of a settings file that defines the surface or the search space, as the
// program reads it: runs whose texts differ searched different surfaces or start boxes.
struct ModelLine {
    const char* file;
    int line;
    std::string (*text)(const RunSettings&);
};

// In the order the run reads them; extfield.ini counts only while the field acts.
const ModelLine modelLines[] = {
    {"global.ini", 1, [](const RunSettings& s) { return std::to_string(s.model.atomCount); }},
    {"global.ini", 2, [](const RunSettings& s) { return realText(s.boxLength); }},
    {"triatom.ini", 1, [](const RunSettings& s) { return logicalText(s.model.switches.dampingSwitch); }},
    {"triatom.ini", 2, [](const RunSettings& s) { return std::to_string(s.model.switches.threeBodyOrder); }},
    {"hamilton.ini", 1, [](const RunSettings& s) { return logicalText(s.model.switches.inducedDipoleSwitch); }},
    {"hamilton.ini", 2, [](const RunSettings& s) { return logicalText(s.model.switches.threeBodySwitch); }},
    {"hamilton.ini", 3, [](const RunSettings& s) { return logicalText(s.model.switches.spinOrbitSwitch); }},
    {"hamilton.ini", 4, [](const RunSettings& s) { return logicalText(s.model.switches.overlapSwitch); }},
    {"hamilton.ini", 5, [](const RunSettings& s) { return logicalText(s.model.switches.externalFieldSwitch); }},
    {"extfield.ini", 1, [](const RunSettings& s) { return std::to_string(s.model.switches.fieldCode); }},
    {"extfield.ini", 2, [](const RunSettings& s) { return realText(s.model.switches.fieldStrength); }},
    {"pes.ini", 1, [](const RunSettings& s) { return std::to_string(s.model.stateIndex); }},
    {"pes.ini", 2, [](const RunSettings& s) { return logicalText(s.pesReservedSwitch); }},
    {"pes.ini", 3, [](const RunSettings& s) { return logicalText(s.model.frozenEigenvectorHessian); }},
};

// The model files of one run folder read as the run reads them (without gradmtd.ini, path.ini
// and darudiv.ini, which change neither the surface nor the start box).
RunSettings readModelFiles(const RunCatalog& run) {
    const ElementProfile* profile = profileOf(run.symbol);
    if (profile == nullptr) stopRun(label(run.folder, "MINIMA.TXT") + ": no gas \"" + run.symbol + "\" in this program");
    // The chain names its files without the folder; a missing one is named here in full.
    for (const char* name : {"global.ini", "triatom.ini", "hamilton.ini", "pes.ini"}) {
        if (!fs::exists(run.folder / name)) stopRun(label(run.folder, name) + ": cannot open file");
    }
    SettingsChain chain = makeSettingsChain(run.folder, *profile, nullptr);
    surfaceInit(chain);
    return chain.settings;
}

// Runs merge only when they searched one surface in one start box: every folder with
// settings files must agree with the first on every line of modelLines. A folder without
// them (the output of an earlier merge) can only be held to its title line, and the console
// says so.
void checkOneModel(const std::vector<RunCatalog>& runs, std::ostream& console) {
    const RunCatalog* reference = nullptr;
    RunSettings referenceSettings;
    for (const RunCatalog& run : runs) {
        if (fs::exists(run.folder / "global.ini")) {
            reference = &run;
            referenceSettings = readModelFiles(run);
            break;
        }
    }
    if (reference == nullptr) return;
    for (const RunCatalog& run : runs) {
        if (&run == reference) continue;
        if (!fs::exists(run.folder / "global.ini")) {
            console << " NO SETTINGS FILES IN " << run.folder.string() << ": ONLY ITS TITLE LINE IS COMPARED\n";
            continue;
        }
        const RunSettings settings = readModelFiles(run);
        const bool field = fieldActs(settings.model.switches) || fieldActs(referenceSettings.model.switches);
        for (const ModelLine& line : modelLines) {
            if (std::string_view(line.file) == "extfield.ini" && !field) continue;
            const std::string mine = line.text(settings), theirs = line.text(referenceSettings);
            if (mine == theirs) continue;
            const std::string where = ", line " + std::to_string(line.line) + ": ";
            stopRun(run.folder.string() + " and " + reference->folder.string() + " are runs of different models or start boxes: " +
                    label(run.folder, line.file) + where + mine + ", but " + label(reference->folder, line.file) + where +
                    theirs + "; only runs of one cluster, model and box merge");
        }
    }
}

}  // namespace

RunCatalog readRunCatalog(const fs::path& folder) {
    RunCatalog run;
    run.folder = folder;
    const std::string file = label(folder, "MINIMA.TXT");
    FreeFormReader in = openFreeFormOrStop(folder / "MINIMA.TXT", file);
    run.title = withoutTrailing(readLine(in, std::string::npos));
    parseTitle(run, file);
    const int n = run.atomCount;
    skipLine(in);
    skipLine(in);
    const int count = readInt(in);
    for (int k = 1; k <= count; ++k) {
        skipLine(in);
        const std::string line = readLine(in, std::string::npos);
        MINIMUM_TYPE& entry = run.records.emplace_back();
        run.findCounts.push_back(entryFinds(in, line));
        skipLine(in);   // E0(eV) Jxx Jyy Jzz
        std::array<double, 4> energyAndMoments{};
        readReals(in, energyAndMoments.data(), 4);
        entry.E0 = energyAndMoments[0] / hartreeInEv;
        entry.Jxx = energyAndMoments[1];
        entry.Jyy = energyAndMoments[2];
        entry.Jzz = energyAndMoments[3];
        skipLine(in);   // the blank line
        skipLine(in);   // MINIMAL CONFIGURATION
        skipLine(in);   // X Y Z Q[%]
        for (int i = 0; i < n; ++i) {
            std::array<double, 4> xyzq{};
            readReals(in, xyzq.data(), 4);
            const auto a = std::size_t(i);
            entry.X[a] = xyzq[0];
            entry.Y[a] = xyzq[1];
            entry.Z[a] = xyzq[2];
            entry.Q[a] = xyzq[3] / 100.0;
        }
    }
    in.owned.reset();
    for (int k = 1; k <= count; ++k) readHessian(folder, k, run.records[std::size_t(k - 1)], n);
    return run;
}

IdentitySettings identitySettingsOf(const std::vector<RunCatalog>& runs, std::ostream& console) {
    IdentitySettings identity;
    identity.minimumStep = GradientMethodSettings{}.minimumStep;
    for (const RunCatalog& run : runs) {
        if (!fs::exists(run.folder / "global.ini")) continue;
        const ElementProfile* profile = profileOf(run.symbol);
        if (profile == nullptr) stopRun(label(run.folder, "MINIMA.TXT") + ": no gas \"" + run.symbol + "\" in this program");
        SettingsChain chain = makeSettingsChain(run.folder, *profile, nullptr);
        const RunSettings settings = readRunSettings(chain, {});
        if (settings.model.atomCount != run.atomCount) {
            stopRun(label(run.folder, "global.ini") + ": " + std::to_string(settings.model.atomCount) +
                    " atoms, but its MINIMA.TXT holds " + run.symbol + std::to_string(run.atomCount) + "+");
        }
        identity.minimumStep = settings.gradientMethod.minimumStep;
        identity.orient = fieldActs(settings.model.switches);
        console << " IDENTITY TEST WITH THE SETTINGS OF " << run.folder.string() << '\n';
        return identity;
    }
    console << " NO SETTINGS FILES IN THE RUN FOLDERS: IDENTITY TEST WITH THE BUILT-IN MINIMUM STEP, NO FIELD\n";
    return identity;
}

MinimumCatalog mergeRunCatalogs(const std::vector<RunCatalog>& runs, const IdentitySettings& identity) {
    MinimumCatalog merged;
    if (runs.empty()) return merged;
    checkOneCluster(runs);
    const int n = runs.front().atomCount;
    std::size_t total = 0;
    for (const RunCatalog& run : runs) total += run.records.size();
    merged.capacity = int(total);
    for (const RunCatalog& run : runs) {
        for (std::size_t e = 0; e < run.records.size(); ++e) {
            MINIMUM_TYPE found = run.records[e];
            if (identity.orient) orientStandard(found, n, DiagnosticSink{});
            int same = 0;
            for (int k = 1; k <= merged.count && same == 0; ++k) {
                MINIMUM_TYPE stored = merged.records[std::size_t(k - 1)];
                if (identity.orient) orientStandard(stored, n, DiagnosticSink{});
                if (sameMinimumReorderingStored(found, stored, identity.minimumStep, n)) same = k;
            }
            if (same > 0) {
                merged.findCounts[std::size_t(same - 1)] += run.findCounts[e];
            } else {
                merged.records.push_back(run.records[e]);
                merged.findCounts.push_back(run.findCounts[e]);
                merged.count += 1;
            }
        }
    }
    return merged;
}

void mergeRuns(const fs::path& outFolder, const std::vector<fs::path>& runFolders, std::ostream& console) {
    std::vector<RunCatalog> runs;
    for (const fs::path& folder : runFolders) {
        runs.push_back(readRunCatalog(folder));
        long long finds = 0;
        for (int f : runs.back().findCounts) finds += f;
        console << ' ' << label(folder, "MINIMA.TXT") << ": " << runs.back().records.size() << " MINIMA, " << finds
                << " FINDS\n";
    }
    checkOneCluster(runs);
    checkOneModel(runs, console);
    const IdentitySettings identity = identitySettingsOf(runs, console);
    MinimumCatalog merged = mergeRunCatalogs(runs, identity);
    std::error_code error;
    fs::create_directories(outFolder, error);
    if (error) stopRun(outFolder.string() + ": cannot create the folder (" + error.message() + ")");
    const RunCatalog& first = runs.front();
    ResultFileContext files;
    files.dir = outFolder;
    files.symbol = first.symbol;
    files.atomCount = first.atomCount;
    files.modelDescription = first.modelDescription;
    writeResultFiles(files, merged);
    long long finds = 0;
    for (int f : merged.findCounts) finds += f;
    console << " MERGED " << runs.size() << " RUNS: " << merged.count << " MINIMA, " << finds << " FINDS IN "
            << label(outFolder, "MINIMA.TXT") << '\n';
}

int runMergeMain(int argc, char** argv) {
    const auto usage = [](std::ostream& out) {
        out << "Usage: clusmin_merge OUT_FOLDER RUN_FOLDER...\n"
            << "Merges the catalogs (MINIMA.TXT, MIN_XXX.TXT) of finished runs of one cluster and model into\n"
            << "OUT_FOLDER: identical minima are found with the identity test, in argument order, and their\n"
            << "find counts summed. Writes MINIMA.TXT, MINIMA.XYZ and MIN_001.TXT ... into OUT_FOLDER.\n"
            << "Exit status: 0 merged, 1 input or output error, 2 bad command line\n";
    };
    std::vector<fs::path> folders;
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--help" || arg == "-h") {
            usage(std::cout);
            return 0;
        }
        if (arg.starts_with("-")) {
            std::cerr << "clusmin_merge: unknown option \"" << arg << "\"\n";
            usage(std::cerr);
            return 2;
        }
        folders.emplace_back(argv[a]);
    }
    if (folders.size() < 2) {
        std::cerr << "clusmin_merge: needs an output folder and at least one run folder\n";
        usage(std::cerr);
        return 2;
    }
    try {
        mergeRuns(folders.front(), std::vector<fs::path>(folders.begin() + 1, folders.end()), std::cout);
        std::cout.flush();
        return 0;
    } catch (const RunStopped& stop) {
        std::cout.flush();
        std::cerr << "clusmin_merge: " << stop.what() << '\n';
        return 1;
    } catch (const std::bad_alloc&) {
        std::cout.flush();
        std::cerr << "clusmin_merge: out of memory\n";
        return 1;
    }
}

}  // namespace clusmin
