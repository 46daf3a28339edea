// A search killed at any moment leaves only complete result files; an interrupted search
// writes its catalog, exits with 130, and a restart continues from it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "catalog/minimum_type.h"
#include "catalog/read_catalog.h"
#include "catalog/result_files.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"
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

constexpr int atoms = 6;   // Xe6+: a few hundred probes take about ten seconds on two workers

// Builds darudiv.ini one value per line, in the fixed order seed, probes, capacity, T or F, mode,
// catalog name and a final 0.5. The tests pass mode 0 for a fresh search and mode 1 for a restart
// from MINIMA.TXT.
std::string darudiv(int seed, int probes, int capacity, bool announce, int mode) {
    std::ostringstream s;
    s << seed << "\n" << probes << "\n" << capacity << "\n" << (announce ? "T" : "F") << "\n" << mode
      << "\nMINIMA.TXT\n0.5\n";
    return s.str();
}

void writeSearch(const SettingsDir& dir) {
    dir.writeDefaults(atoms);
    dir.write("global.ini", std::to_string(atoms) + "\n8.5\n");
}

int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Each filing is counted once, as a new minimum or as another find of an old one, so the total can
// be compared with the find sum of a catalog.
int outcomes(const std::string& console) {
    return countOf(console, " NEW MINIMUM!\n") + countOf(console, " OLD MINIMUM NO. ");
}

// Starts clusmin_xe with two workers in dir; its output goes to dir/.out and dir/.err.
pid_t startSearch(const fs::path& dir) {
    // The paths are built before the fork because creating strings may allocate memory, which is
    // not allowed in the child between fork and exec.
    const std::string exe = (fs::path(CLUSMIN_BIN_DIR) / "clusmin_xe").string();
    const std::string folder = dir.string();
    const std::string out = (dir / ".out").string();
    const std::string err = (dir / ".err").string();
    const pid_t pid = fork();
    if (pid == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int in = open("/dev/null", O_RDONLY);
        const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        // Status 127 marks a child that never became the search; the tests see it as a normal exit
        // with the wrong code.
        if (in < 0 || o < 0 || e < 0 || chdir(folder.c_str()) != 0) _exit(127);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        execl(exe.c_str(), exe.c_str(), "--threads", "2", static_cast<char*>(nullptr));
        // Reached only when execl fails. _exit leaves without running the test program's exit
        // handlers or flushing its copied output buffers a second time.
        _exit(127);
    }
    return pid;
}

// Reaps the child and returns the raw wait status, to be taken apart with WIFEXITED and its
// relatives. A wait broken off by a signal to the test itself is repeated.
int waitFor(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// NaN marks every value the reader has not filled in, so an incomplete entry shows up in
// coordinatesRead instead of passing as zeros.
MINIMUM_TYPE unreadRecord() {
    MINIMUM_TYPE r;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    r.E0 = nan;
    r.X.fill(nan);
    r.Y.fill(nan);
    r.Z.fill(nan);
    return r;
}

// Only the first atoms slots are checked, since the slots after them keep their NaN even when the
// entry was read in full.
bool coordinatesRead(const MINIMUM_TYPE& r) {
    if (!std::isfinite(r.E0)) return false;
    for (int i = 0; i < atoms; ++i) {
        if (!std::isfinite(r.X[std::size_t(i)]) || !std::isfinite(r.Y[std::size_t(i)]) ||
            !std::isfinite(r.Z[std::size_t(i)])) {
            return false;
        }
    }
    return true;
}

// Both values stay -1 when the catalog could not be opened or read, which keeps a failed read
// apart from an empty catalog with 0 and 0.
struct CatalogFacts {
    int count = -1;
    long findSum = -1;
};

// Reads MINIMA.TXT back with the program's own reader and checks that nothing is missing.
CatalogFacts checkCatalog(const fs::path& file) {
    CatalogFacts facts;
    const std::string text = slurp(file);
    EXPECT_TRUE(text.ends_with('\n')) << file << " does not end with a line end";
    FreeFormReader in;
    if (!openFreeForm(in, file, "MINIMA.TXT")) {
        ADD_FAILURE() << "cannot open " << file;
        return facts;
    }
    // Every record starts as NaN, so that the loop below can tell which coordinates really came
    // from the file.
    std::vector<MINIMUM_TYPE> records(1000, unreadRecord());
    std::vector<int> findCounts;
    try {
        facts.count = readCatalog(in, atoms, 1 << 20, records, findCounts);
    } catch (const RunStopped& stop) {
        ADD_FAILURE() << "MINIMA.TXT does not read back: " << stop.what() << "\n" << text;
        return facts;
    }
    // Four head lines, then 7 + 6 = 13 lines per entry: a catalog of 2 entries must have 4 + 26 =
    // 30 lines. Leftovers of a longer earlier file would raise the number.
    EXPECT_EQ(countOf(text, "\n"), 4 + facts.count * (7 + atoms)) << "MINIMA.TXT has stray lines:\n" << text;
    facts.findSum = 0;
    for (int k = 0; k < facts.count; ++k) {
        EXPECT_TRUE(coordinatesRead(records[std::size_t(k)])) << "entry " << k + 1 << " is incomplete:\n" << text;
        EXPECT_GE(findCounts[std::size_t(k)], 1);
        facts.findSum += findCounts[std::size_t(k)];
    }
    // The 15 characters of the heading are skipped, and the extraction passes over the line end
    // after it. The count is read only to reach the sum behind it.
    std::istringstream countLine(text.substr(text.find("NUMBER OF FINDS") + 15));
    long count = -1;
    long sum = -1;
    countLine >> count >> sum;
    EXPECT_EQ(sum, facts.findSum) << "the find sum does not match the entries";
    return facts;
}

// One MIN_XXX.TXT: the body with all coordinates, then all 3N Hessian eigenvalues.
void checkMinimumFile(const fs::path& file) {
    const std::string text = slurp(file);
    EXPECT_TRUE(text.ends_with('\n')) << file << " does not end with a line end";
    // For 6 atoms this is 33 lines: 18 for the eigenvalues, 3 skipped before them, and 12 for the
    // body.
    EXPECT_EQ(countOf(text, "\n"), 9 + 4 * atoms) << file << " is incomplete:\n" << text;
    FreeFormReader in;
    if (!openFreeForm(in, file, file.filename().string())) {
        ADD_FAILURE() << "cannot open " << file;
        return;
    }
    MINIMUM_TYPE record = unreadRecord();
    try {
        readMinimumBody(in, record, true, atoms);
        for (int skipped = 0; skipped < 3; ++skipped) skipLine(in);
        for (int i = 1; i <= 3 * atoms; ++i) {
            std::array<double, 2> indexAndValue{};
            readReals(in, indexAndValue.data(), 2);
            // The running index in front of each eigenvalue must go from 1 to 18, so a lost or
            // repeated line is noticed even if its value is a valid number.
            EXPECT_EQ(indexAndValue[0], double(i));
            EXPECT_TRUE(std::isfinite(indexAndValue[1]));
        }
    } catch (const RunStopped& stop) {
        ADD_FAILURE() << file.filename() << " does not read back: " << stop.what() << "\n" << text;
        return;
    }
    EXPECT_TRUE(coordinatesRead(record)) << file << " lacks coordinates:\n" << text;
}

// Checks whichever result files exist and passes over other names, such as the settings and the
// captured output. A folder without results passes, as a very early kill may leave none.
void checkResultFiles(const fs::path& dir) {
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name == "MINIMA.TXT") {
            // The catalog facts are not needed here; the checks inside report their own failures.
            checkCatalog(entry.path());
        } else if (name.size() == 11 && name.starts_with("MIN_") && name.ends_with(".TXT")) {
            checkMinimumFile(entry.path());
        } else if (name == "MINIMA.XYZ") {
            const std::string text = slurp(entry.path());
            EXPECT_TRUE(text.empty() || text.ends_with('\n'));
            // A frame is 6 atom lines plus 2 more, so 3 whole frames give 24 lines and a cut one
            // leaves a remainder of 24 / 8.
            EXPECT_EQ(countOf(text, "\n") % (atoms + 2), 0) << "MINIMA.XYZ holds a partial frame";
        }
    }
}

// The catalog count of MINIMA.TXT, -1 while there is none.
int catalogCount(const fs::path& file) {
    const std::string text = slurp(file);
    const std::size_t at = text.find("NUMBER OF FINDS\n");
    if (at == std::string::npos) return -1;
    std::istringstream line(text.substr(at + 16));
    int count = -1;
    line >> count;
    return count;
}

TEST(KillSearch, HardKillsLeaveOnlyCompleteResultFiles) {
    SettingsDir dir;
    writeSearch(dir);
    // Milliseconds from the start: start-up, the first filings, then all through the search.
    std::vector<int> delays = {1, 2, 4, 6, 9, 13, 18, 24, 31, 40, 50, 62};
    // Adds 80, 130 and so on up to 1230 ms, which makes 36 delays with about 16 seconds of sleep
    // in all.
    for (int j = 0; j < 24; ++j) delays.push_back(80 + 50 * j);
    const auto begin = std::chrono::steady_clock::now();
    int kills = 0;
    for (std::size_t k = 0; k < delays.size(); ++k) {
        // Keeps a slow machine from running on without end; the check after the loop still asks
        // for at least 12 kills.
        if (std::chrono::steady_clock::now() - begin > 40s) break;
        SCOPED_TRACE("kill " + std::to_string(k + 1) + " after " + std::to_string(delays[k]) + " ms");
        // Every run after the first restarts from what the killed one before it left.
        dir.write("darudiv.ini", darudiv(1000 + int(k), 600, 500, false, k == 0 ? 0 : 1));
        const pid_t pid = startSearch(dir.path());
        ASSERT_GT(pid, 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(delays[k]));
        // SIGKILL cannot be caught, so the search gets no chance to tidy up. If it has already
        // ended, its pid stays reserved until waitFor reaps it, and the signal cannot hit another
        // process.
        kill(pid, SIGKILL);
        const int status = waitFor(pid);
        // A search that finished before its delay ran out is fine, but only if it succeeded. This
        // also catches a failed start, which exits with 127.
        if (WIFEXITED(status)) {
            EXPECT_EQ(WEXITSTATUS(status), 0) << slurp(dir.path() / ".err");
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        }
        ++kills;
        checkResultFiles(dir.path());
        // The next run would restart from the damaged files and bury the first failure under later
        // ones.
        if (::testing::Test::HasFailure()) break;
    }
    EXPECT_GE(kills, 12);
}

TEST(KillSearch, InterruptWritesTheCatalogAndARestartContinues) {
    for (const int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(strsignal(sig));
        SettingsDir dir;
        writeSearch(dir);
        dir.write("darudiv.ini", darudiv(2024, 600, 500, true, 0));
        const pid_t pid = startSearch(dir.path());
        ASSERT_GT(pid, 0);
        const auto begin = std::chrono::steady_clock::now();
        // Waits for two filed minima, so that the restart has something to carry over. After 30
        // seconds the interrupt is sent anyway, and the check on the count below reports the
        // shortfall.
        while (catalogCount(dir.path() / "MINIMA.TXT") < 2 && std::chrono::steady_clock::now() - begin < 30s) {
            std::this_thread::sleep_for(10ms);
        }
        kill(pid, sig);
        const int status = waitFor(pid);
        // A process ended by the signal's default action would not count as exited, so this shows
        // that the search handled the signal itself.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 130);
        const std::string out = slurp(dir.path() / ".out");
        EXPECT_EQ(out.find("LOOK TO FILES"), std::string::npos);
        EXPECT_NE(slurp(dir.path() / ".err").find("interrupted"), std::string::npos);
        checkResultFiles(dir.path());
        const CatalogFacts interrupted = checkCatalog(dir.path() / "MINIMA.TXT");
        // The files hold exactly what the console reported as filed.
        EXPECT_EQ(countOf(out, " NEW MINIMUM!\n"), interrupted.count);
        // Each outcome line stands for one find: 2 new minima and 3 repeats must give a find sum
        // of 5.
        EXPECT_EQ(outcomes(out), interrupted.findSum);
        EXPECT_GE(interrupted.count, 2);

        dir.write("darudiv.ini", darudiv(2025, 4, 500, true, 1));
        const ProgramResult restart = runProgram("clusmin_xe", dir.path(), "--threads 2");
        ASSERT_EQ(restart.status, 0) << restart.err;
        // The first probe line splits the console: outcomes before it come from re-filing the
        // catalog, those after it from the new probes.
        const std::size_t loop = restart.out.find(" PROBE NO. ");
        ASSERT_NE(loop, std::string::npos) << restart.out;
        // Every earlier minimum is filed again with its finds, then the new probes add theirs.
        EXPECT_EQ(outcomes(restart.out.substr(0, loop)), interrupted.count);
        const CatalogFacts continued = checkCatalog(dir.path() / "MINIMA.TXT");
        // Re-filing must carry over the find counts, not start each entry at 1. With an earlier
        // sum of 12 and 4 outcomes from new probes, the sum must be 16.
        EXPECT_EQ(continued.findSum, interrupted.findSum + outcomes(restart.out.substr(loop)));
        checkResultFiles(dir.path());
    }
}

TEST(KillSearch, InterruptDuringTheRestartKeepsEveryEarlierFind) {
    SettingsDir dir;
    writeSearch(dir);
    dir.write("darudiv.ini", darudiv(777, 60, 500, false, 0));
    const ProgramResult first = runProgram("clusmin_xe", dir.path(), "--threads 2");
    ASSERT_EQ(first.status, 0) << first.err;
    const CatalogFacts earlier = checkCatalog(dir.path() / "MINIMA.TXT");
    ASSERT_GE(earlier.count, 2);

    // The same catalog with every entry repeated, so that re-filing it takes a while.
    constexpr int repeats = 100;
    std::vector<std::string> lines;
    {
        std::istringstream in(dir.read("MINIMA.TXT"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
    }
    std::ostringstream big;
    // The three lines above the totals are copied, and the fourth is replaced by totals for the
    // enlarged catalog: 3 entries with 60 finds become 300 and 6000.
    for (int l = 0; l < 3; ++l) big << lines[std::size_t(l)] << "\n";
    big << "  " << earlier.count * repeats << "  " << earlier.findSum * repeats << "\n";
    for (int k = 0; k < earlier.count; ++k) {
        for (int r = 0; r < repeats; ++r) {
            // Entry k starts at index 4 + 13k, so the second one covers lines[17] to lines[29].
            for (int l = 0; l < 7 + atoms; ++l) big << lines[std::size_t(4 + k * (7 + atoms) + l)] << "\n";
        }
    }
    dir.write("MINIMA.TXT", big.str());
    // No new probes are asked for, so every outcome in the output comes from re-filing. The
    // capacity is raised to the number of repeated entries.
    dir.write("darudiv.ini", darudiv(778, 0, earlier.count * repeats, false, 1));

    const pid_t pid = startSearch(dir.path());
    ASSERT_GT(pid, 0);
    const auto begin = std::chrono::steady_clock::now();
    // The first outcome shows that re-filing has begun, which is when the interrupt has to arrive.
    while (outcomes(slurp(dir.path() / ".out")) < 1 && std::chrono::steady_clock::now() - begin < 30s) {
        std::this_thread::sleep_for(5ms);
    }
    kill(pid, SIGINT);
    const int status = waitFor(pid);
    ASSERT_TRUE(WIFEXITED(status));
    // On a fast machine the whole catalog may be re-filed first; the run then says nothing about
    // interrupts and is skipped, not failed.
    if (WEXITSTATUS(status) == 0) GTEST_SKIP() << "the restart ended before the interrupt arrived";
    EXPECT_EQ(WEXITSTATUS(status), 130);
    const CatalogFacts after = checkCatalog(dir.path() / "MINIMA.TXT");
    // Entries not yet re-filed at the interrupt must be in the written catalog too, or their finds
    // would be missing from this sum.
    EXPECT_EQ(after.findSum, earlier.findSum * repeats) << "the interrupted restart dropped earlier finds";
    EXPECT_GE(after.count, earlier.count) << "the interrupted restart dropped earlier minima";
}

// The stationary test of a large restart entry runs for minutes without a point where it
// looks at the interrupt; the process still ends at once, with the files as they were.
TEST(KillSearch, InterruptEndsTheRunWhateverAWorkerIsDoing) {
    constexpr int n = 30;
    SettingsDir dir;
    dir.writeDefaults(n);
    dir.write("global.ini", std::to_string(n) + "\n20.0\n");
    dir.write("hamilton.ini", "F\nF\nT\nF\nF\n");
    MinimumCatalog catalog = makeCatalog(1);
    MINIMUM_TYPE entry;
    // Places the atoms on a grid 4 wide and 4 deep with spacing 6.5, filling a second layer from
    // atom 16 on. Atom 29 lands at 6.5, 19.5, 6.5.
    for (int i = 0; i < n; ++i) {
        entry.X[std::size_t(i)] = 6.5 * (i % 4);
        entry.Y[std::size_t(i)] = 6.5 * ((i / 4) % 4);
        entry.Z[std::size_t(i)] = 6.5 * (i / 16);
    }
    catalog.records.push_back(entry);
    catalog.findCounts.push_back(3);
    catalog.count = 1;
    // Eight characters plus 92 blanks give the 100 that buildModelDescription also returns. The
    // text names the spin-orbit term, which the third line of hamilton.ini switches on.
    const std::string model = "DIM + SO" + std::string(92, ' ');
    std::ostringstream text;
    // The program's own writer makes the file, so its layout is the one the restart reads.
    writeCatalogSummary(text, ResultFileContext{dir.path(), "Xe", n, model, {}}, catalog);
    dir.write("MINIMA.TXT", text.str());
    dir.write("darudiv.ini", darudiv(5, 0, 10, false, 1));

    const pid_t pid = startSearch(dir.path());
    ASSERT_GT(pid, 0);
    std::this_thread::sleep_for(1500ms);   // well inside the stationary test of the entry
    const auto sent = std::chrono::steady_clock::now();
    kill(pid, SIGINT);
    const int status = waitFor(pid);
    const auto waited = std::chrono::steady_clock::now() - sent;
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 130);
    EXPECT_LT(waited, 10s);
    // Compared byte for byte: the entry was still being tested, so the interrupt must neither drop
    // nor rewrite it.
    EXPECT_EQ(dir.read("MINIMA.TXT"), text.str());
}

}  // namespace
}  // namespace clusmin
