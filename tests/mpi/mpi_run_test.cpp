// The MPI programs under mpiexec: the same bytes as one process for any number of ranks, and
// a job that is interrupted or loses a worker leaves rank 0's result files complete.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/minimum_type.h"
#include "catalog/read_catalog.h"
#include "catalog/result_files.h"
#include "io/free_form_reader.h"
#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ProgramResult;
using testing::runProgram;
using testing::SettingsDir;
using testing::slurp;

void allowRoot() {
    setenv("OMPI_ALLOW_RUN_AS_ROOT", "1", 0);
    setenv("OMPI_ALLOW_RUN_AS_ROOT_CONFIRM", "1", 0);
}

std::string mpirunCommand(int ranks, const std::string& program, const std::string& arguments) {
    // Unbound, as a one-process run is: a bound rank warns about its threads sharing a core.
    return std::string("'") + CLUSMIN_MPIEXEC + "' --oversubscribe --bind-to none -n " + std::to_string(ranks) + " " +
           testing::quotedProgram(program) + " " + arguments;
}

// Runs `program` (an MPI program) on `ranks` ranks in dir, standard input closed.
ProgramResult runMpi(int ranks, const std::string& program, const fs::path& dir, const std::string& arguments) {
    allowRoot();
    return testing::runCommandLine(mpirunCommand(ranks, program, arguments), dir);
}

void copyFolder(const fs::path& from, const fs::path& to) {
    for (const auto& file : fs::directory_iterator(from)) {
        if (file.is_regular_file()) fs::copy_file(file.path(), to / file.path().filename(), fs::copy_options::overwrite_existing);
    }
}

// Every regular file of dir, by name.
std::vector<std::pair<std::string, std::string>> filesOf(const fs::path& dir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& file : fs::directory_iterator(dir)) {
        if (file.is_regular_file()) files.emplace_back(file.path().filename().string(), slurp(file.path()));
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string darudiv(int seed, int probes, int capacity, bool announce, int mode, const std::string& source,
                    double amplitude = 0.5) {
    std::ostringstream s;
    s << seed << "\n" << probes << "\n" << capacity << "\n" << (announce ? "T" : "F") << "\n" << mode << "\n"
      << source << "\n" << amplitude << "\n";
    return s.str();
}

struct FileText {
    const char* name = nullptr;
    const char* text = nullptr;
};

struct IdentityCase {
    const char* name;
    const char* folder;          // settings folder, relative to the source tree
    const char* program;
    std::array<FileText, 3> replaced;   // settings files whose text the case sets
    const char* results = nullptr;      // results the folder starts with (start modes 1, 2)
    const char* removed = nullptr;      // a settings file the run goes without
};

const char* const xe4 = "tests/data/golden/xe4_so/settings";
const char* const xe4Results = "tests/data/golden/xe4_so/expected";
const FileText noSpinOrbit{"hamilton.ini", "F\nF\nF\nF\nF\n"};

const IdentityCase identityCases[] = {
    {"spin-orbit, random starts", xe4, "clusmin_xe", {}},
    {"no spin-orbit, random starts", xe4, "clusmin_xe",
     {noSpinOrbit, {"darudiv.ini", "31\n8\n20\nT\n0\nMINIMA.TXT\n0.5\n"}}},
    {"all terms, random starts", "tests/data/golden/ar4_all/settings", "clusmin_ar",
     {{{"darudiv.ini", "1414\n2\n20\nF\n0\nMINIMA.TXT\n0.5\n"}}}},
    {"restart from the catalog", xe4, "clusmin_xe", {{{"darudiv.ini", "99\n5\n20\nT\n1\nMINIMA.TXT\n0.5\n"}}},
     xe4Results},
    {"around a stored minimum", xe4, "clusmin_xe", {{{"darudiv.ini", "5\n6\n20\nF\n2\nMIN_002.TXT\n0.4\n"}}},
     xe4Results},
    // The first filing replaces MIN_001.TXT, the reference of every later start: the ranks
    // get one job at a time.
    {"around a minimum the run rewrites", xe4, "clusmin_xe",
     {{{"darudiv.ini", "5\n8\n20\nF\n2\nMIN_001.TXT\n1.5\n"}}}, xe4Results},
    {"catalog full", xe4, "clusmin_xe", {noSpinOrbit, {"darudiv.ini", "2718\n12\n1\nT\n0\nMINIMA.TXT\n0.5\n"}}},
    // Walkers on the fast engine: every walker's step s is filed before any step s + 1.
    {"basin hopping", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "7\n12.0\n"}, {"hopping.ini", "T\n20\n30.0\n1.0\n0.5\n"}}}},
    // A population search: each offspring is made once the job K before it is filed.
    {"population", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "7\n12.0\n"}, {"hopping.ini", "T\n12\n30.0\n1.0\n0.5\nmethod population\npopulationSize 5\n"}}}},
    // Starts and refills on the icosahedron's sites, and the moves that turn a cap or the core:
    // every draw from the offspring's own generator, wherever it is quenched.
    {"population on the lattice, turns", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "9\n12.0\n"}, {"hopping.ini", "T\n10\n30.0\n1.0\n0.5\nmethod population\npopulationSize 4\n"
                                                 "mutationShare 0.5\nstartLattice icosahedral\ncoreTurnMove 0.3\ntwistMove 0.2\n"}}}},
    // At 24 atoms every solve of a quench starts from the vectors of the one before it.
    // Optional settings files absent on every rank as on one process: built-in values for
    // gradmtd.ini, no engine.ini, hopping.ini or extfield.ini (field off) ...
    {"without gradmtd.ini", xe4, "clusmin_xe", {}, nullptr, "gradmtd.ini"},
    // ... and a restart catalog that cannot be opened: a fresh search.
    {"walkers without gradmtd.ini or a restart catalog", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "7\n12.0\n"}, {"hopping.ini", "T\n10\n30.0\n1.0\n0.5\n"},
       {"darudiv.ini", "77\n4\n2000\nF\n1\nNO_SUCH_CATALOG.TXT\n0.5\n"}}},
     nullptr, "gradmtd.ini"},
    // Loose quenches: rank 0's workers skip the polish of end points they know, the other
    // ranks polish every one; the filing decides the same either way.
    {"loose quenches", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "7\n12.0\n"}, {"hopping.ini", "T\n20\n30.0\n1.0\n0.5\nquenchTolerance 1.0E-4\ncoreMove 0.1\n"
                                                 "surfaceMove 0.1\nlowestMove 0.1\nlbfgsMemory 32\n"}}}},
    // Far starts relaxed without spin-orbit coupling on whichever rank quenches them, and the
    // filing ceiling each job carries from the filing rank.
    {"population, spin-free starts, filing window", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "7\n12.0\n"}, {"hopping.ini", "T\n12\n30.0\n1.0\n0.5\nmethod population\npopulationSize 5\n"
                                                 "quenchTolerance 1.0E-4\npreRelax spinFree\nfileWindow 0.02\n"}}}},
    // The analytic Hessian of the stationary test: rank 0's workers make it for the end points
    // they do not know, the filing makes it for the jobs of the other ranks; the same bits.
    {"analytic stationary test", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "8\n12.0\n"}, {"hopping.ini", "T\n15\n30.0\n1.0\n0.5\nquenchTolerance 1.0E-4\nhessian analytic\n"}}}},
    // The walkers' first geometries grown from the Xe4+ catalog, made on the filing rank.
    {"walkers seeded from a neighbour's catalog", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "5\n12.0\n"}, {"hopping.ini", "T\n8\n30.0\n1.0\n0.5\nseedCatalog MINIMA.TXT\n"},
       {"darudiv.ini", "2026\n4\n2000\nF\n0\nMINIMA.TXT\n0.5\n"}}},
     xe4Results},
    {"warm-started solves", "examples/xe13_so_hopping", "clusmin_xe",
     {{{"global.ini", "24\n11.5\n"}, {"hopping.ini", "T\n1\n30.0\n1.0\n0.5\n"},
       {"darudiv.ini", "2026\n3\n2000\nF\n0\nMINIMA.TXT\n0.5\n"}}}},
};

void prepare(const IdentityCase& c, const fs::path& dir) {
    copyFolder(fs::path(CLUSMIN_SOURCE_DIR) / c.folder, dir);
    if (c.results) {
        copyFolder(fs::path(CLUSMIN_SOURCE_DIR) / c.results, dir);
        fs::remove(dir / "stdout.txt");
    }
    for (const FileText& file : c.replaced) {
        if (file.name) std::ofstream(dir / file.name, std::ios::trunc) << file.text;
    }
    if (c.removed) fs::remove(dir / c.removed);
}

class MpiIdentity : public ::testing::TestWithParam<IdentityCase> {};

TEST_P(MpiIdentity, OneAndThreeRanksGiveTheBytesOfOneProcess) {
    struct Layout { int ranks; const char* threads; };
    const Layout layouts[] = {{1, "--threads 2"}, {3, "--threads 1"}};
    const IdentityCase& c = GetParam();
    const std::string program = c.program;
    SettingsDir single;
    prepare(c, single.path());
    // Thread counts never change the bytes of one process (the golden tests).
    const ProgramResult reference = runProgram(program, single.path(), "--threads 2");
    ASSERT_EQ(reference.status, 0) << reference.err;
    for (const Layout& layout : layouts) {
        SCOPED_TRACE(std::to_string(layout.ranks) + " ranks, " + layout.threads);
        SettingsDir dir;
        prepare(c, dir.path());
        const ProgramResult run = runMpi(layout.ranks, program + "_mpi", dir.path(), layout.threads);
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.out, reference.out);
        EXPECT_EQ(run.err, reference.err);
        EXPECT_EQ(filesOf(dir.path()), filesOf(single.path()));
    }
}

std::string caseName(const ::testing::TestParamInfo<IdentityCase>& param) {
    std::string name;
    for (const char* p = param.param.name; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
    return name;
}

INSTANTIATE_TEST_SUITE_P(Searches, MpiIdentity, ::testing::ValuesIn(identityCases), caseName);

TEST(MpiRun, ABadCommandLineEndsEveryRank) {
    SettingsDir dir;
    dir.writeDefaults();
    const ProgramResult run = runMpi(3, "clusmin_xe_mpi", dir.path(), "--threads 0");
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("--threads needs a whole number"), std::string::npos) << run.err;
    EXPECT_FALSE(dir.exists("MINIMA.TXT"));
}

// A longer search to interrupt: Xe6+, a few hundred probes on three ranks.
void writeLongSearch(const SettingsDir& dir) {
    dir.writeDefaults(6);
    dir.write("global.ini", "6\n8.5\n");
    dir.write("darudiv.ini", darudiv(777, 2000, 100, true, 0, "MINIMA.TXT"));
}

pid_t startMpi(int ranks, const fs::path& dir) {
    allowRoot();
    const std::string command = "exec " + mpirunCommand(ranks, "clusmin_xe_mpi", "--threads 1") + " > .out 2> .err < /dev/null";
    const std::string folder = dir.string();
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(127);
        execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

int filedProbes(const fs::path& dir) {
    const std::string out = slurp(dir / ".out");
    int n = 0;
    for (const char* outcome : {" NEW MINIMUM!\n", " OLD MINIMUM NO. "}) {
        for (std::size_t at = out.find(outcome); at != std::string::npos; at = out.find(outcome, at + 1)) ++n;
    }
    return n;
}

void waitForFiledProbes(const fs::path& dir, int count) {
    const auto giveUp = std::chrono::steady_clock::now() + 60s;
    while (filedProbes(dir) < count && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(20ms);
    ASSERT_GE(filedProbes(dir), count) << "the search never got going";
}

int waitStatus(pid_t pid) {
    int raw = 0;
    waitpid(pid, &raw, 0);
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
}

// The rank's process: a child of mpirun carrying its rank in the environment.
pid_t rankProcess(pid_t mpirun, int rank) {
    const std::string wanted = "OMPI_COMM_WORLD_RANK=" + std::to_string(rank);
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream fields(line.substr(close + 2));
        char state = 0;
        pid_t parent = 0;
        fields >> state >> parent;
        if (parent != mpirun) continue;
        const std::string environment = slurp(entry.path() / "environ");
        std::size_t at = 0;
        while (at < environment.size()) {
            const std::size_t end = environment.find('\0', at);
            if (environment.substr(at, end - at) == wanted) return std::stoi(name);
            if (end == std::string::npos) break;
            at = end + 1;
        }
    }
    return 0;
}

// The catalog on disk is whole: MINIMA.TXT reads back, one MIN_XXX.TXT per entry, and a
// restart from it (start mode 1, one process) re-files every entry and ends normally.
void expectCompleteAndRestartable(const SettingsDir& dir) {
    FreeFormReader in;
    ASSERT_TRUE(openFreeForm(in, dir.path() / "MINIMA.TXT", "MINIMA.TXT"));
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> finds;
    const int count = readCatalog(in, 6, 100, records, finds);
    in.owned.reset();
    ASSERT_GE(count, 1);
    int sum = 0;
    for (int k = 1; k <= count; ++k) {
        EXPECT_TRUE(dir.exists(minimumFileName(k))) << k;
        sum += finds[std::size_t(k - 1)];
    }
    EXPECT_FALSE(dir.exists(minimumFileName(count + 1)));
    dir.write("darudiv.ini", darudiv(11, 3, 100, true, 1, "MINIMA.TXT"));
    const ProgramResult restart = runProgram("clusmin_xe", dir.path(), "--threads 2");
    ASSERT_EQ(restart.status, 0) << restart.err;
    FreeFormReader again;
    ASSERT_TRUE(openFreeForm(again, dir.path() / "MINIMA.TXT", "MINIMA.TXT"));
    std::vector<int> newFinds;
    const int newCount = readCatalog(again, 6, 100, records, newFinds);
    EXPECT_GE(newCount, count);
    int newSum = 0;
    for (int f : newFinds) newSum += f;
    EXPECT_GE(newSum, sum);
}

TEST(MpiRun, AnInterruptedJobLeavesTheCatalogAsItStands) {
    SettingsDir dir;
    writeLongSearch(dir);
    const pid_t mpirun = startMpi(3, dir.path());
    waitForFiledProbes(dir.path(), 15);
    kill(mpirun, SIGINT);
    EXPECT_NE(waitStatus(mpirun), 0);
    const std::string err = dir.read(".err");
    EXPECT_NE(err.find("the result files hold the catalog as it stands"), std::string::npos) << err;
    expectCompleteAndRestartable(dir);
}

TEST(MpiRun, ALostWorkerEndsTheJobWithWholeResultFiles) {
    SettingsDir dir;
    writeLongSearch(dir);
    const pid_t mpirun = startMpi(3, dir.path());
    waitForFiledProbes(dir.path(), 15);
    const pid_t worker = rankProcess(mpirun, 1);
    ASSERT_GT(worker, 0);
    kill(worker, SIGKILL);
    EXPECT_NE(waitStatus(mpirun), 0);
    const std::string err = dir.read(".err");
    EXPECT_NE(err.find("rank 1"), std::string::npos) << err;
    EXPECT_NE(err.find("the result files hold the catalog as it stands"), std::string::npos) << err;
    expectCompleteAndRestartable(dir);
}

// A worker killed while its result is on the way (a large message is read from the sender's
// memory) must not hold rank 0 in the receive past the end of the job.
TEST(MpiRun, AReceiveFromALostRankGivesWayToTheEndOfTheJob) {
    SettingsDir dir;
    const ProgramResult run = runMpi(2, "mpi_lost_sender", dir.path(), "");
    EXPECT_NE(run.out.find("rank 0 gave up the message of the lost rank"), std::string::npos) << run.out << run.err;
}

}  // namespace
}  // namespace clusmin
