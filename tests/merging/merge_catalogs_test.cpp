/*
 * Tests the merging of finished search runs into one output folder. Each merge test builds run
 * folders under a fresh SettingsDir by copying golden runs, alters some of the copies, and hands
 * mergeRuns the output folder with the list of runs. Merges that succeed are checked by comparing
 * file texts or by reading the merged catalog back. Merges that must stop throw RunStopped, whose
 * text is checked for the folder or file at fault, and the output must then hold no MINIMA.TXT.
 * The last test calls the command-line entry point and checks its exit status.
 */
#include "merging/merge_catalogs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <utility>
#include <sstream>
#include <string>
#include <vector>

#include "catalog/result_files.h"
#include "io/run_stop.h"
#include "support/run_program.h"
#include "support/settings_dir.h"
#include "units/units.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;
using testing::SettingsDir;
using testing::slurp;

const fs::path goldenRoot = fs::path(CLUSMIN_TEST_DATA) / "golden";

// A finished run: the kept results and settings of a golden search.
void copyRun(const std::string& golden, const fs::path& to) {
    fs::create_directories(to);
    // Both golden subfolders are flattened into one folder, so the copy has its settings beside
    // its results. copy_file refuses to overwrite, so the target must not already hold files of
    // these names.
    for (const char* part : {"settings", "expected"}) {
        for (const auto& file : fs::directory_iterator(goldenRoot / golden / part)) {
            if (file.path().filename() != "stdout.txt") fs::copy_file(file.path(), to / file.path().filename());
        }
    }
}

// Runs a merge that is expected to stop and returns the text of the RunStopped it throws. If the
// merge goes through, the test is marked failed and the empty string returned, so the caller's
// message checks fail too instead of ending the program.
std::string mergeMessage(const fs::path& out, const std::vector<fs::path>& runs) {
    std::ostringstream console;
    try {
        mergeRuns(out, runs, console);
    } catch (const RunStopped& stop) {
        return stop.what();
    }
    ADD_FAILURE() << "the merge did not stop";
    return {};
}

// The MINIMA.TXT text with every find count and the find sum multiplied by `factor`, each
// right-aligned where it was.
std::string withFindsTimes(const std::string& text, int factor) {
    std::istringstream in(text);
    std::string result;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
        ++lineNumber;
        // A start left at npos marks a line without a count, which is copied through unchanged.
        std::size_t start = std::string::npos, end = std::string::npos;
        if (lineNumber == 4) {
            end = line.find_last_not_of(' ') + 1;
            start = line.find_last_of(' ', end - 1) + 1;
        } else if (const std::size_t found = line.find("(FOUND "); found != std::string::npos) {
            // The count begins at the first non-space after the seven characters of "(FOUND " and
            // ends at the next space.
            start = line.find_first_not_of(' ', found + 7);
            end = line.find(' ', start);
        }
        if (start != std::string::npos) {
            const std::string scaled = std::to_string(std::stoi(line.substr(start, end - start)) * factor);
            // The right end stays fixed and a longer number grows to the left over padding. With 5
            // times 2, "   5" becomes "  10". If there is no spare padding, as in "(FOUND 5 ", the
            // loop below moves from forward to start, which keeps the separating space and lets
            // the line grow by one character.
            std::size_t from = end - std::min(end, scaled.size());
            while (from > 0 && from < start && line[from - 1] != ' ') ++from;
            line = line.substr(0, from) + scaled + line.substr(end);
        }
        result += line + '\n';
    }
    return result;
}

// Merging copies of one run leaves a single entry for each minimum, so the finds are the one thing
// that may differ from the input. The expected catalog is therefore the run's own text with its
// counts scaled.
TEST(MergeCatalogs, MergingARunWithItselfMultipliesEveryFindCountAndNothingElse) {
    for (const char* golden : {"xe4_so", "ar4_all"}) {
        SCOPED_TRACE(golden);
        SettingsDir dir;
        copyRun(golden, dir.path() / "run");
        for (int times : {2, 3}) {
            SCOPED_TRACE(times);
            const fs::path out = dir.path() / ("out" + std::to_string(times));
            std::ostringstream console;
            // The vector holds the same folder two or three times, and each mention counts as a
            // run of its own.
            mergeRuns(out, std::vector<fs::path>(std::size_t(times), dir.path() / "run"), console);
            EXPECT_EQ(slurp(out / "MINIMA.TXT"), withFindsTimes(slurp(dir.path() / "run" / "MINIMA.TXT"), times));
            int files = 0;
            for (const auto& file : fs::directory_iterator(out)) {
                const std::string name = file.path().filename().string();
                if (name == "MINIMA.TXT") continue;
                ++files;
                EXPECT_EQ(slurp(file.path()), slurp(dir.path() / "run" / name)) << name;
            }
            // The loop walks the output folder and so cannot notice a file that was never written;
            // the count does. A run with two entries must give three files here, and a stray extra
            // file would also break the sum.
            EXPECT_EQ(files, 1 + int(readRunCatalog(dir.path() / "run").records.size()));   // MINIMA.XYZ and MIN_XXX.TXT
        }
    }
}

// Run b shares minimum 2 of run a and adds one of its own: minimum 1 of run a stretched, with
// a higher energy and its own charges and Hessian.
void writeSecondRun(const RunCatalog& a, const fs::path& folder) {
    fs::create_directories(folder);
    MINIMUM_TYPE stretched = a.records[0];
    // Raising the energy and scaling the geometry makes this a different minimum from a's first,
    // so the merge must keep both. The test relies on the raised energy lying above a's second
    // minimum as well, since it expects this entry last.
    stretched.E0 += 0.01;
    for (int i = 0; i < a.atomCount; ++i) {
        const auto k = std::size_t(i);
        stretched.X[k] *= 1.3;
        stretched.Y[k] *= 1.3;
        stretched.Z[k] *= 1.3;
        stretched.Q[k] = 0.25;
    }
    for (double& h : stretched.HESS) h = -h;
    MinimumCatalog b = makeCatalog(10);
    // The records stand in energy order with the shared minimum first, so the stretched one is
    // written as MIN_002.TXT. The find counts run parallel to the records, and count must equal
    // their number.
    b.records = {a.records[1], stretched};
    b.findCounts = {3, 2};
    b.count = 2;
    // Symbol, atom count and model description are taken from run a, so both catalogs describe the
    // same cluster and model. No settings files are written into this folder.
    ResultFileContext files;
    files.dir = folder;
    files.symbol = a.symbol;
    files.atomCount = a.atomCount;
    files.modelDescription = a.modelDescription;
    writeResultFiles(files, b);
}

TEST(MergeCatalogs, SharedMinimaSumTheirFindsAndNewOnesJoinInEnergyOrder) {
    SettingsDir dir;
    const fs::path a = dir.path() / "a", b = dir.path() / "b";
    copyRun("xe4_so", a);
    const RunCatalog runA = readRunCatalog(a);
    // writeSecondRun reads records 0 and 1, so a shorter catalog has to end the test here.
    ASSERT_EQ(runA.records.size(), 2u);
    writeSecondRun(runA, b);

    std::ostringstream console;
    mergeRuns(dir.path() / "ab", {a, b}, console);
    const RunCatalog merged = readRunCatalog(dir.path() / "ab");
    ASSERT_EQ(merged.records.size(), 3u);
    // The first minimum occurs in a alone with 1 find, the second has 5 finds in a and 3 in b, and
    // the third comes from b alone with 2.
    EXPECT_EQ(merged.findCounts, (std::vector<int>{1, 5 + 3, 2}));
    EXPECT_EQ(merged.title, runA.title);
    // The entries come through unchanged: a's two, then b's own with its charges and Hessian.
    EXPECT_EQ(slurp(dir.path() / "ab" / "MIN_001.TXT"), slurp(a / "MIN_001.TXT"));
    EXPECT_EQ(slurp(dir.path() / "ab" / "MIN_002.TXT"), slurp(a / "MIN_002.TXT"));
    // The number in the file name follows the merged order, so b's second minimum turns up as the
    // third while its content stays the same.
    EXPECT_EQ(slurp(dir.path() / "ab" / "MIN_003.TXT"), slurp(b / "MIN_002.TXT"));
    EXPECT_DOUBLE_EQ(merged.records[2].Q[0], 0.25);

    // The other argument order files the same minima; the merge is deterministic.
    mergeRuns(dir.path() / "ba", {b, a}, console);
    mergeRuns(dir.path() / "ab2", {a, b}, console);
    for (const char* name : {"MINIMA.TXT", "MINIMA.XYZ", "MIN_001.TXT", "MIN_002.TXT", "MIN_003.TXT"}) {
        EXPECT_EQ(slurp(dir.path() / "ab2" / name), slurp(dir.path() / "ab" / name)) << name;
        EXPECT_EQ(slurp(dir.path() / "ba" / name), slurp(dir.path() / "ab" / name)) << name;
    }
}

TEST(MergeCatalogs, RunsThatCannotMergeStopNamingTheFile) {
    struct Case {
        const char* name;
        // Spoils run b after both folders were filled with the same golden run. The lambdas
        // capture nothing, which lets them convert to a plain function pointer.
        void (*damage)(const fs::path& b);
        const char* expected;
    };
    const Case cases[] = {
        {"another cluster", [](const fs::path& b) { fs::remove_all(b); copyRun("ar4_all", b); },
         "hold different clusters or models"},
        {"no catalog", [](const fs::path& b) { fs::remove(b / "MINIMA.TXT"); }, "MINIMA.TXT"},
        {"a missing minimum file", [](const fs::path& b) { fs::remove(b / "MIN_002.TXT"); }, "MIN_002.TXT"},
        {"a minimum file of another entry",
         [](const fs::path& b) { fs::copy_file(b / "MIN_001.TXT", b / "MIN_002.TXT", fs::copy_options::overwrite_existing); },
         "MIN_002.TXT: holds another minimum than entry 2"},
        {"a damaged entry line",
         [](const fs::path& b) {
             std::string text = slurp(b / "MINIMA.TXT");
             // Both words are six characters long, so the columns stay in place and the missing
             // keyword is all that is wrong with the line.
             text.replace(text.find("(FOUND"), 6, "(SEEN ");
             std::ofstream(b / "MINIMA.TXT", std::ios::trunc) << text;
         },
         "expected an entry line"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsDir dir;
        const fs::path a = dir.path() / "a", b = dir.path() / "b";
        copyRun("xe4_so", a);
        copyRun("xe4_so", b);
        c.damage(b);
        const std::string message = mergeMessage(dir.path() / "out", {a, b});
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find(b.string()), std::string::npos) << message;
        // The merge has to stop before it writes a catalog, or a failed merge would leave
        // something that looks like a result.
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "MINIMA.TXT"));
    }
}

// Replaces any earlier content. The temporary stream closes at the end of the statement, so the
// file is complete when the merge reads it.
void writeFile(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::trunc) << text; }

// Runs of one title line may still have searched different surfaces: the settings that
// define the surface and the start box are compared as read, line by line.
TEST(MergeCatalogs, RunsOfDifferentSettingsStopNamingBothFoldersAndTheLine) {
    struct Case {
        const char* name;
        const char* gas;   // golden run copied into both folders
        // File name and new text, written into b. A name ending in "@a" goes into a instead, and a
        // leading "-" deletes the file from b, leaving the text unused.
        std::vector<std::pair<const char*, const char*>> filesOfB;
        const char* expected;   // nullptr: the runs merge
    };
    // Each expected text starts at the slash after b's folder and quotes b's value as it was read,
    // not as it was typed: 7.0 appears as 7 and 1.0e9 as 1e+09. In the same way 0.75D1 is read as
    // 7.5, so a different spelling is no difference.
    const Case cases[] = {
        {"another state", "xe4_so", {{"pes.ini", "3\nF\nF\n"}}, "/pes.ini, line 1: 3, but "},
        {"a frozen-eigenvector Hessian", "xe4_so", {{"pes.ini", "1\nF\nT\n"}}, "/pes.ini, line 3: T, but "},
        {"another three-body order", "xe4_so", {{"triatom.ini", "F\n5\n"}}, "/triatom.ini, line 2: 5, but "},
        {"another box", "xe4_so", {{"global.ini", "4\n7.0\n"}}, "/global.ini, line 2: 7, but "},
        {"a field run with a field-free one", "xe4_so",
         {{"hamilton.ini", "F\nF\nT\nF\nT\n"}, {"extfield.ini", "1\n1.0e9\n"}}, "/hamilton.ini, line 5: T, but "},
        {"another field strength", "ar4_all", {{"extfield.ini", "1\n1.0e9\n"}, {"extfield.ini@a", "1\n2.0e9\n"}},
         "/extfield.ini, line 2: 1e+09, but "},
        // The same values written otherwise, and a field that does not act, are one model.
        {"the same values in other spellings", "xe4_so",
         {{"global.ini", "  4   atoms\n0.75D1\n"}, {"pes.ini", "1 state\nF\nF\n\n"}}, nullptr},
        {"extfield.ini while the field does not act", "ar4_all", {{"extfield.ini", "3\n5.0e9\n"}}, nullptr},
        // An earlier merge's output has no settings: held to its title, and the console says so.
        {"no settings beside one catalog", "xe4_so", {{"-global.ini", ""}}, nullptr},
        {"the search settings", "xe4_so", {{"darudiv.ini", "99\n6\n20\nT\n0\nMINIMA.TXT\n0.5\n"}}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingsDir dir;
        const fs::path a = dir.path() / "a", b = dir.path() / "b";
        copyRun(c.gas, a);
        copyRun(c.gas, b);
        for (const auto& [name, text] : c.filesOfB) {
            std::string file = name;
            fs::path folder = b;
            if (file.ends_with("@a")) {
                file.resize(file.size() - 2);
                folder = a;
            }
            if (file.starts_with("-")) fs::remove(folder / file.substr(1));
            else writeFile(folder / file, text);
        }
        if (c.expected == nullptr) {
            std::ostringstream console;
            mergeRuns(dir.path() / "out", {a, b}, console);
            EXPECT_TRUE(fs::exists(dir.path() / "out" / "MINIMA.TXT"));
            const bool noted = console.str().find("NO SETTINGS FILES IN " + b.string() + ": ONLY ITS TITLE LINE") !=
                               std::string::npos;
            // The note must appear exactly when b has lost its global.ini. A merge with settings
            // on both sides has to stay silent about them.
            EXPECT_EQ(noted, !fs::exists(b / "global.ini")) << console.str();
            continue;
        }
        const std::string message = mergeMessage(dir.path() / "out", {a, b});
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        EXPECT_NE(message.find(a.string()), std::string::npos) << message;
        EXPECT_NE(message.find(b.string()), std::string::npos) << message;
        EXPECT_FALSE(fs::exists(dir.path() / "out" / "MINIMA.TXT"));
    }
}

TEST(MergeCatalogs, TheCommandLineNeedsAnOutputAndARunFolder) {
    struct Case { std::vector<std::string> arguments; int status; };
    // Status 2 stands for wrong usage, 0 for a request for help, and 1 for a well-formed command
    // whose merge fails.
    const Case cases[] = {
        {{}, 2}, {{"out"}, 2}, {{"--bogus", "out", "run"}, 2}, {{"--help"}, 0},
        {{"out", "no-such-run-folder"}, 1},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"clusmin_merge"};
        words.insert(words.end(), c.arguments.begin(), c.arguments.end());
        std::vector<char*> argv;
        // The pointers lead into the strings of words, which must not be changed or grown until
        // runMergeMain has returned.
        for (std::string& w : words) argv.push_back(w.data());
        SCOPED_TRACE(words.size());
        ::testing::internal::CaptureStdout();
        ::testing::internal::CaptureStderr();
        // Both streams are captured during the call and released before the check, so usage and
        // error texts stay out of the test report while a failed expectation still shows.
        const int status = runMergeMain(int(argv.size()), argv.data());
        ::testing::internal::GetCapturedStdout();
        ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
}  // namespace clusmin
