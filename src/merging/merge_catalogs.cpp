/*
 * Merges the catalogs of several finished runs into one folder. Each run folder is first read into
 * memory, the minima from MINIMA.TXT and their Hessian eigenvalues from the files of the single
 * minima. The runs are then held against each other, by title line and next by settings files, and
 * equal minima are folded together under the identity settings of the first folder that has any.
 * Output starts only after all of this, so a merge refused on the way leaves the output folder as
 * it was. A refusal goes through stopRun, which runMergeMain turns into exit status 1.
 */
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
#include "io/run_stop.h"
#include "linalg/diagnostic_sink.h"
#include "minimize/gradient_method_settings.h"
#include "model/spin_orbit_field.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;

std::string label(const fs::path& folder, const std::string& name) { return (folder / name).string(); }

// Stricter than ==: 0.0 and -0.0 differ here, while a NaN matches a NaN of the same bits.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The Hessian eigenvalues of entry k from its MIN_k.TXT, which must hold that entry.
void readHessian(const fs::path& folder, int k, MINIMUM_TYPE& entry, int atomCount) {
    const std::string name = label(folder, minimumFileName(k));
    const MINIMUM_TYPE own = readMinimumFile(folder / minimumFileName(k), name, atomCount).record;
    // Energy, the three J values and every coordinate must agree bit for bit, with no tolerance:
    // both files describe the same stored minimum, so any difference means that they do not belong
    // together.
    bool same = sameBits(own.E0, entry.E0) && sameBits(own.Jxx, entry.Jxx) && sameBits(own.Jyy, entry.Jyy) &&
                sameBits(own.Jzz, entry.Jzz);
    for (int i = 0; i < atomCount; ++i) {
        const auto a = std::size_t(i);
        same = same && sameBits(own.X[a], entry.X[a]) && sameBits(own.Y[a], entry.Y[a]) && sameBits(own.Z[a], entry.Z[a]);
    }
    if (!same) {
        stopRun(name + ": holds another minimum than entry " + std::to_string(k) + " of " +
                label(folder, "MINIMA.TXT") + " (a result file of another run?)");
    }
    // Only the eigenvalues are taken over; everything else in the entry stays as MINIMA.TXT gave
    // it.
    entry.HESS = own.HESS;
}

// The symbol must match exactly. Null means that no built-in gas has it, and both callers stop the
// run on that before they use the profile.
const ElementProfile* profileOf(const std::string& symbol) {
    for (const ElementProfile* p : {&xenonProfile(), &kryptonProfile(), &argonProfile()})
        if (p->symbol == symbol) return p;
    return nullptr;
}

// Comparing each title with the first is enough, since equality carries over between the others.
// An empty list passes.
void checkOneCluster(const std::vector<RunCatalog>& runs) {
    for (const RunCatalog& run : runs) {
        if (run.title != runs.front().title) {
            stopRun(label(run.folder, "MINIMA.TXT") + " and " + label(runs.front().folder, "MINIMA.TXT") +
                    " hold different clusters or models (\"" + run.title + "\" and \"" + runs.front().title +
                    "\"); only runs of one cluster and model merge");
        }
    }
}

// Two finite values get the same text exactly when they are the same double, so comparing texts
// loses nothing: 0.1 gives "0.1", but 0.1 + 0.2 gives "0.30000000000000004". The longest such text
// has 24 characters and fits the buffer.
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
    // A plain function pointer suffices because the lambdas in the table capture nothing. Each
    // turns its setting into text, so integers, reals and switches share one comparison and one
    // error message.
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
    // The dereference of profile further down relies on stopRun not returning.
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
    // The reference is the first folder with a global.ini, not necessarily the first folder. Its
    // settings are kept so that its files are read only once here.
    const RunCatalog* reference = nullptr;
    RunSettings referenceSettings;
    for (const RunCatalog& run : runs) {
        if (fs::exists(run.folder / "global.ini")) {
            reference = &run;
            referenceSettings = readModelFiles(run);
            break;
        }
    }
    // With no settings anywhere there is nothing to compare; identitySettingsOf reports that case
    // on the console.
    if (reference == nullptr) return;
    for (const RunCatalog& run : runs) {
        if (&run == reference) continue;
        if (!fs::exists(run.folder / "global.ini")) {
            console << " NO SETTINGS FILES IN " << run.folder.string() << ": ONLY ITS TITLE LINE IS COMPARED\n";
            continue;
        }
        const RunSettings settings = readModelFiles(run);
        // One acting field is enough to bring in the extfield.ini lines. If it acts in neither
        // run, different leftover field values do not block the merge.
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

// Reads one run folder into memory. The position in records is the link to the files: entry k,
// counted from 1, belongs to the k-th minimum file and sits at index k - 1, with its find count at
// the same index. Entries must therefore not be reordered before the Hessians are read.
RunCatalog readRunCatalog(const fs::path& folder) {
    RunCatalog run;
    run.folder = folder;
    CatalogFile file = readCatalogFile(folder / "MINIMA.TXT", label(folder, "MINIMA.TXT"));
    run.title = std::move(file.title);
    run.symbol = std::move(file.cluster.symbol);
    run.atomCount = file.cluster.atomCount;
    run.modelDescription = std::move(file.cluster.model);
    for (CatalogEntry& entry : file.entries) {
        run.records.push_back(entry.record);
        run.findCounts.push_back(entry.finds);
    }
    for (std::size_t k = 1; k <= run.records.size(); ++k) readHessian(folder, int(k), run.records[k - 1], run.atomCount);
    return run;
}

// Only the first folder with settings decides; its minimum step then serves for all runs, even if
// another folder has a different one. The step set at the start remains in force when no folder
// has settings.
IdentitySettings identitySettingsOf(const std::vector<RunCatalog>& runs, std::ostream& console) {
    IdentitySettings identity;
    identity.minimumStep = GradientMethodSettings{}.minimumStep;
    for (const RunCatalog& run : runs) {
        if (!fs::exists(run.folder / "global.ini")) continue;
        const ElementProfile* profile = profileOf(run.symbol);
        if (profile == nullptr) stopRun(label(run.folder, "MINIMA.TXT") + ": no gas \"" + run.symbol + "\" in this program");
        SettingsChain chain = makeSettingsChain(run.folder, *profile, nullptr);
        const RunSettings settings = readRunSettings(chain, {});
        // Guards against a global.ini that does not belong to the catalog beside it. For the other
        // folders with settings, checkOneModel has already compared the atom count with this one
        // when called from mergeRuns.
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

// Goes through the runs in the given order and compares each entry with what is merged so far. The
// first record of a minimum is the one kept; later matches add only their finds. If run A has
// counts 3 and 2 and run B finds A's first minimum 4 times, the result is 7 and 2. Entries of one
// run are compared with each other too.
MinimumCatalog mergeRunCatalogs(const std::vector<RunCatalog>& runs, const IdentitySettings& identity) {
    MinimumCatalog merged;
    if (runs.empty()) return merged;
    checkOneCluster(runs);
    const int n = runs.front().atomCount;
    std::size_t total = 0;
    for (const RunCatalog& run : runs) total += run.records.size();
    // The total is reached only if no two entries match, so the merged list can never outgrow it.
    merged.capacity = int(total);
    for (const RunCatalog& run : runs) {
        for (std::size_t e = 0; e < run.records.size(); ++e) {
            MINIMUM_TYPE found = run.records[e];
            if (identity.orient) orientStandard(found, n, DiagnosticSink{});
            int same = 0;
            for (int k = 1; k <= merged.count && same == 0; ++k) {
                // The copy is taken afresh for each comparison, so neither the turning nor a
                // reordering by the test reaches the merged record.
                MINIMUM_TYPE stored = merged.records[std::size_t(k - 1)];
                if (identity.orient) orientStandard(stored, n, DiagnosticSink{});
                if (sameMinimumReorderingStored(found, stored, identity.minimumStep, n)) same = k;
            }
            if (same > 0) {
                merged.findCounts[std::size_t(same - 1)] += run.findCounts[e];
            } else {
                // The record goes in as it was read, not the possibly turned copy in found.
                merged.records.push_back(run.records[e]);
                merged.findCounts.push_back(run.findCounts[e]);
                merged.count += 1;
            }
        }
    }
    return merged;
}

// Needs at least one run folder, because the first run supplies the symbol, atom count and model
// description of the output. runMergeMain ensures this.
void mergeRuns(const fs::path& outFolder, const std::vector<fs::path>& runFolders, std::ostream& console) {
    std::vector<RunCatalog> runs;
    for (const fs::path& folder : runFolders) {
        runs.push_back(readRunCatalog(folder));
        long long finds = 0;
        for (int f : runs.back().findCounts) finds += f;
        console << ' ' << label(folder, "MINIMA.TXT") << ": " << runs.back().records.size() << " MINIMA, " << finds
                << " FINDS\n";
    }
    // The title check comes before the settings check, so that a different cluster is reported as
    // such and not as a differing settings line.
    checkOneCluster(runs);
    checkOneModel(runs, console);
    const IdentitySettings identity = identitySettingsOf(runs, console);
    MinimumCatalog merged = mergeRunCatalogs(runs, identity);
    std::error_code error;
    // An existing folder is no error. The error code variant lets a failure take the same stopRun
    // path as the other refusals.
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

// Arguments are handled from left to right and the first option decides: --help ends with 0 even
// if an unknown option follows, while an unknown option before it ends with 2. A folder whose name
// begins with a dash has to be given with a path in front, such as ./-run.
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
    // The first folder is the output, so a single name would leave nothing to merge.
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
        // Flushing first puts the progress lines ahead of the error message when both streams go
        // to one place.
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
