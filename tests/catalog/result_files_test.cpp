/*
 * Checks how a catalog of energy minima is sorted and written to its result files, comparing the
 * output with golden texts. A folder test fills a MinimumCatalog, passes it to writeResultFiles
 * with a context for a fresh temporary folder, and then looks at what is in that folder. Records
 * and find counts are parallel vectors that writing sorts in place, so entry k - 1 afterwards
 * belongs to the file numbered k. The plain TEST cases call the sorting, naming and stream-writing
 * functions directly and need no folder.
 */
#include "catalog/result_files.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/minimum_type.h"
#include "catalog/test_files.h"
#include "io/free_form_writer.h"

namespace clusmin {
namespace {

using testing::golden;
using testing::readWholeFile;
using testing::stopMessage;

// Three letters and 97 blanks give a model text of 100 characters, the same length as the text in
// the title test (8 + 92).
const std::string dimOnly = "DIM" + std::string(97, ' ');

// Two-atom records whose printed fields are short exact decimals; the golden files under
// tests/data/catalog were written by hand from these values.
MINIMUM_TYPE lowRecord() {
    MINIMUM_TYPE r;
    r.E0 = -0.5;   // -13.605 eV
    r.Jxx = 0.0;
    r.Jyy = 10.125;
    r.Jzz = 10.125;
    // The moments above fit these positions with unit weights: 2 x 2.25 x 2.25 = 10.125. In
    // highRecord the same rule gives 2 x 2 x 2 = 8.
    r.Z[0] = -2.25;
    r.Z[1] = 2.25;
    r.Q[0] = 0.5;
    r.Q[1] = 0.5;
    // Clears the whole array, because the copy below fills just the first six entries: three
    // coordinates for each of two atoms.
    r.HESS = {};
    const double hess[6] = {0.5, -0.25, 0.125, 1.0e-9, -3.0e-12, 0.0};
    std::copy(std::begin(hess), std::end(hess), r.HESS.begin());
    return r;
}

MINIMUM_TYPE highRecord() {
    MINIMUM_TYPE r;
    r.E0 = -0.25;   // -6.8025 eV
    r.Jyy = 8.0;
    r.Jzz = 8.0;
    r.Z[0] = -2.0;
    r.Z[1] = 2.0;
    // Unequal charges that still add up to 1, so exchanged values would show in the files. The
    // equal halves of lowRecord could not reveal that.
    r.Q[0] = 0.25;
    r.Q[1] = 0.75;
    const double hess[6] = {2.0, 1.5, -1.0e-7, 4.0e-8, 0.0, 0.0};
    std::copy(std::begin(hess), std::end(hess), r.HESS.begin());
    return r;
}

// Builds the tail of a MIN_ file, one line per coordinate with its 1-based number, to be appended
// to a golden .head text. The numbers are formatted by freeFormLine itself, so a comparison checks
// the values, their numbering and their order, not the number format.
std::string hessianLines(const MINIMUM_TYPE& r, int atomCount) {
    std::string text;
    for (int i = 1; i <= 3 * atomCount; ++i) text += freeFormLine({i, r.HESS[i - 1]}) + "\n";
    return text;
}

// Adds one entry at the end, keeping records, findCounts and count in step. It neither sorts nor
// looks at the capacity, so the order of calls is the order before sorting.
void file(MinimumCatalog& catalog, const MINIMUM_TYPE& record, int finds) {
    catalog.records.push_back(record);
    catalog.findCounts.push_back(finds);
    ++catalog.count;
}

class ResultFiles : public testing::TempDirTest {
protected:
    // Returns a new context on each call, so a test can change one field, such as writeSpectra or
    // protectedFile, without affecting other writes.
    ResultFileContext context() const { return {dir, "Xe", 2, dimOnly, {}}; }
    // Looks at the top level of the folder only. The removal test cannot use it, because a .tmp
    // file placed there beforehand has to survive.
    bool leftoverTemporaries() const {
        for (const auto& entry : std::filesystem::directory_iterator(dir))
            if (entry.path().extension() == ".tmp") return true;
        return false;
    }
};

TEST_F(ResultFiles, EmptyCatalogWritesOnlyTheSummaryHeader) {
    MinimumCatalog catalog = makeCatalog(5);
    writeResultFiles(context(), catalog);
    EXPECT_EQ(readWholeFile(dir / "MINIMA.TXT"), golden("empty/MINIMA.TXT"));
    // An assertion that ends the test here, because file_size throws when the file is missing.
    // With no minima the frame file must exist and hold zero bytes.
    ASSERT_TRUE(std::filesystem::exists(dir / "MINIMA.XYZ"));
    EXPECT_EQ(std::filesystem::file_size(dir / "MINIMA.XYZ"), 0u);
    EXPECT_FALSE(std::filesystem::exists(dir / "MIN_001.TXT"));
    EXPECT_FALSE(leftoverTemporaries());
}

TEST_F(ResultFiles, OneMinimumFoundThreeTimes) {
    MinimumCatalog catalog = makeCatalog(1);
    file(catalog, lowRecord(), 3);
    writeResultFiles(context(), catalog);
    EXPECT_EQ(readWholeFile(dir / "MINIMA.TXT"), golden("one/MINIMA.TXT"));
    EXPECT_EQ(readWholeFile(dir / "MINIMA.XYZ"), golden("one/MINIMA.XYZ"));
    EXPECT_EQ(readWholeFile(dir / "MIN_001.TXT"), golden("one/MIN_001.head") + hessianLines(lowRecord(), 2));
    EXPECT_FALSE(std::filesystem::exists(dir / "MIN_002.TXT"));
    EXPECT_FALSE(leftoverTemporaries());
}

TEST_F(ResultFiles, LowerMinimumFiledLaterTakesRankOne) {
    // The temporary stream closes at the end of the statement, so the old text is on disk before
    // the write. The golden comparison below fails if any of it remains.
    std::ofstream(dir / "MINIMA.TXT") << "stale text that is longer than nothing\n";

    MinimumCatalog catalog = makeCatalog(4);
    // Filed in the wrong order on purpose: -0.25 comes before -0.5, so the files are right only if
    // the catalog is sorted first.
    file(catalog, highRecord(), 2);
    file(catalog, lowRecord(), 7);
    writeResultFiles(context(), catalog);

    EXPECT_EQ(catalog.records[0].E0, -0.5);
    // The find counts were filed as 2, 7 and must read 7, 2 now, moving together with their
    // records in the caller's own catalog.
    EXPECT_EQ(catalog.findCounts[0], 7);
    EXPECT_EQ(catalog.findCounts[1], 2);
    EXPECT_EQ(readWholeFile(dir / "MINIMA.TXT"), golden("two/MINIMA.TXT"));
    EXPECT_EQ(readWholeFile(dir / "MINIMA.XYZ"), golden("two/MINIMA.XYZ"));
    EXPECT_EQ(readWholeFile(dir / "MIN_001.TXT"), golden("two/MIN_001.head") + hessianLines(lowRecord(), 2));
    EXPECT_EQ(readWholeFile(dir / "MIN_002.TXT"), golden("two/MIN_002.head") + hessianLines(highRecord(), 2));
    EXPECT_FALSE(leftoverTemporaries());
}

TEST_F(ResultFiles, MinimumFilesAboveTheCountAreRemovedButNotTheReference) {
    // With two minima, a regular file goes only if its name is exactly what minimumFileName gives
    // for a number above 2. MIN_4.TXT and MIN_0005.TXT are no such spelling of 4 and 5, and a
    // folder stays whatever its name. Names differing only in case appear side by side, so the
    // test needs a case-sensitive file system.
    struct Entry { const char* name; bool folder; bool kept; };
    constexpr Entry entries[] = {
        {"MIN_003.TXT", false, false},  {"MIN_005.TXT", false, false},   {"MIN_1000.TXT", false, false},
        {"MIN_004.TXT", false, true},   // the reference of the run
        {"MIN_4.TXT", false, true},     {"MIN_0005.TXT", false, true},   {"MIN_005.txt", false, true},
        {"MIN_005.TXT.bak", false, true}, {"MIN_005.TXT.tmp", false, true}, {"MIN_-05.TXT", false, true},
        {"MIN_00A.TXT", false, true},   {"min_005.TXT", false, true},    {"MIN_006.TXT", true, true},
    };
    // Files 1 and 2 are within the count, so they must be overwritten, not removed.
    for (int k = 1; k <= 2; ++k) std::ofstream(dir / minimumFileName(k)) << "earlier run\n";
    for (const auto& e : entries) {
        if (e.folder) std::filesystem::create_directory(dir / e.name);
        else std::ofstream(dir / e.name) << "earlier run\n";
    }
    std::filesystem::create_symlink(dir / "MIN_005.TXT", dir / "MIN_007.TXT");   // not a file it wrote

    MinimumCatalog catalog = makeCatalog(4);
    file(catalog, highRecord(), 2);
    file(catalog, lowRecord(), 7);
    ResultFileContext ctx = context();
    ctx.protectedFile = "./MIN_004.TXT";   // any spelling of the same file
    writeResultFiles(ctx, catalog);

    EXPECT_EQ(readWholeFile(dir / "MIN_002.TXT"), golden("two/MIN_002.head") + hessianLines(highRecord(), 2));
    for (const auto& e : entries) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(std::filesystem::exists(dir / e.name), e.kept);
        // A kept file must also be unchanged. Folders are left out because they have no text to
        // read.
        if (e.kept && !e.folder) {
            EXPECT_EQ(readWholeFile(dir / e.name), "earlier run\n");
        }
    }
    // The link's target, MIN_005.TXT, has been removed by now. exists() would follow the link and
    // report false, so the link itself is tested.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "MIN_007.TXT"));
}

TEST_F(ResultFiles, SpectraFollowTheirMinimaAndStaleOnesGoOnlyWhenAskedFor) {
    // The strength serves as the mark of a spectrum: 0.25 goes with the high minimum and 0.5 with
    // the low one.
    const auto spectrumWith = [](double strength) {
        Spectrum s;
        s.level = 1;
        s.transitions.push_back(Transition{.pair = 2, .energy = 0.1, .dipoleSquared = 1.0, .strength = strength});
        return s;
    };
    std::ofstream(dir / "SPECTRUM_003.TXT") << "earlier run\n";
    MinimumCatalog catalog = makeCatalog(4);
    file(catalog, highRecord(), 2);
    // Spectra form a third vector parallel to the records, so each is pushed right after its
    // record.
    catalog.spectra.push_back(spectrumWith(0.25));
    writeResultFiles(context(), catalog);   // spectra not asked for: nothing of theirs is touched
    EXPECT_FALSE(std::filesystem::exists(dir / "SPECTRUM_001.TXT"));
    EXPECT_TRUE(std::filesystem::exists(dir / "SPECTRUM_003.TXT"));

    file(catalog, lowRecord(), 7);
    catalog.spectra.push_back(spectrumWith(0.5));
    ResultFileContext ctx = context();
    ctx.writeSpectra = true;
    writeResultFiles(ctx, catalog);
    // The lower minimum is entry 1 now, and its spectrum with it.
    const std::string first = readWholeFile(dir / "SPECTRUM_001.TXT");
    // rfind with position 0 can match only at the start, so this means "begins with".
    EXPECT_EQ(first.rfind(" PHOTOABSORPTION SPECTRUM OF MINIMUM   1 FOR Xe 2+ DIM", 0), 0u);
    // The energy 0.1 is printed as 2.721, the same factor of 27.21 that turns -0.5 into -13.605
    // eV.
    EXPECT_NE(first.find("     2  2.72100000E+00  4.55656736E+02  5.00000000E-01  1.00000000E+00\n"), std::string::npos)
        << first;
    EXPECT_NE(readWholeFile(dir / "SPECTRUM_002.TXT").find("  2.50000000E-01  "), std::string::npos);
    // Number 3 lies above the count of 2, and this time spectra were asked for, so the old file
    // goes.
    EXPECT_FALSE(std::filesystem::exists(dir / "SPECTRUM_003.TXT"));
}

TEST_F(ResultFiles, AnUnchangedEntryIsNotRewrittenButAMovedOneIs) {
    MinimumCatalog catalog = makeCatalog(4);
    file(catalog, highRecord(), 2);
    writeResultFiles(context(), catalog);
    const std::string high = readWholeFile(dir / "MIN_001.TXT");
    // A marker shows whether the next write touches the file.
    std::ofstream(dir / "MIN_001.TXT") << "marker\n";
    catalog.findCounts[0] = 3;   // MINIMA.TXT changes, MIN_001.TXT does not
    writeResultFiles(context(), catalog);
    // The marker differs from the entry's proper text and still stays, so the decision to skip
    // cannot rest on comparing with the file on disk.
    EXPECT_EQ(readWholeFile(dir / "MIN_001.TXT"), "marker\n");
    EXPECT_NE(readWholeFile(dir / "MINIMA.TXT").find("FOUND    3 -TIMES"), std::string::npos);

    // A lower minimum takes rank 1: both files now hold other entries and are rewritten.
    file(catalog, lowRecord(), 7);
    writeResultFiles(context(), catalog);
    EXPECT_EQ(readWholeFile(dir / "MIN_001.TXT"), golden("two/MIN_001.head") + hessianLines(lowRecord(), 2));
    // The text saved from rank 1 must reappear at rank 2, although the find count also went from 2
    // to 3. A MIN_ file therefore may depend on neither its rank nor its find count.
    EXPECT_EQ(readWholeFile(dir / "MIN_002.TXT"), high);
}

TEST_F(ResultFiles, UnwritableFolderStopsNamingTheFile) {
    MinimumCatalog catalog = makeCatalog(1);
    ResultFileContext ctx = context();
    // This folder is not created, and the writer must stop instead of creating it.
    ctx.dir = dir / "no such folder";
    const std::string message = stopMessage([&] { writeResultFiles(ctx, catalog); });
    // Only the beginning is compared; the text inside the parentheses is left open.
    EXPECT_EQ(message.rfind("MINIMA.TXT: cannot write file (", 0), 0u) << message;
}

TEST(SortCatalog, AscendingEnergyStableForEqualEnergies) {
    // Record 5 is lowest, 2 and 4 tie at -0.1, and 1, 3 and 6 tie at 0.3. Keeping ties in filing
    // order gives 5, 2, 4, 1, 3, 6, with find counts 50, 20, 40, 10, 30, 60.
    const double energies[] = {0.3, -0.1, 0.3, -0.1, -0.2, 0.3};
    MinimumCatalog catalog = makeCatalog(8);
    for (int k = 1; k <= 6; ++k) {
        MINIMUM_TYPE r;
        r.E0 = energies[k - 1];
        r.X[0] = k;   // identifies the record, so records and find counts must move together
        file(catalog, r, 10 * k);
    }
    sortCatalog(catalog);
    const std::vector<int> expectedOrder = {5, 2, 4, 1, 3, 6};
    ASSERT_EQ(catalog.count, 6);
    for (int k = 1; k <= 6; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(catalog.records[k - 1].X[0], expectedOrder[k - 1]);
        EXPECT_EQ(catalog.findCounts[k - 1], 10 * expectedOrder[k - 1]);
    }
}

TEST(MinimumFileName, ThreeDigitsWithZerosThenAsManyAsNeeded) {
    struct Case { int k; const char* expected; };
    // The cases surround the step from three to four digits and end with the largest int, whose
    // ten digits must not be cut.
    constexpr Case cases[] = {{1, "MIN_001.TXT"},     {42, "MIN_042.TXT"},     {999, "MIN_999.TXT"},
                              {1000, "MIN_1000.TXT"}, {1001, "MIN_1001.TXT"}, {12345, "MIN_12345.TXT"},
                              {2147483647, "MIN_2147483647.TXT"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.k);
        EXPECT_EQ(minimumFileName(c.k), c.expected);
    }
}

TEST(CatalogSummary, CountsTooWideForTheirFieldsPrintInFull) {
    // 9999 and -999 just fill four columns, while 12345 and -1000 need a fifth and make the line
    // longer. In the pair 9999 and 1 only the total, 10000, is too wide. The last case adds up to
    // 4294967294, so the total must be summed in a type wider than int.
    struct Case { std::vector<int> finds; const char* totals; const char* firstEntry; };
    const Case cases[] = {
        {{9999}, "        1                9999", "  1. MINIMUM (FOUND 9999 -TIMES):"},
        {{-999}, "        1                -999", "  1. MINIMUM (FOUND -999 -TIMES):"},
        {{12345}, "        1                12345", "  1. MINIMUM (FOUND 12345 -TIMES):"},
        {{-1000}, "        1                -1000", "  1. MINIMUM (FOUND -1000 -TIMES):"},
        {{9999, 1}, "        2                10000", "  1. MINIMUM (FOUND 9999 -TIMES):"},
        {{2147483647, 2147483647}, "        2                4294967294",
         "  1. MINIMUM (FOUND 2147483647 -TIMES):"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.totals);
        MinimumCatalog catalog = makeCatalog(2);
        for (int finds : c.finds) file(catalog, lowRecord(), finds);
        std::ostringstream out;
        writeCatalogSummary(out, {".", "Xe", 2, dimOnly, {}}, catalog);
        std::istringstream lines(out.str());
        std::vector<std::string> line;
        for (std::string l; std::getline(lines, l);) line.push_back(l);
        // Guards the indexes 3 and 5 below.
        ASSERT_GE(line.size(), 6u);
        EXPECT_EQ(line[3], c.totals);
        EXPECT_EQ(line[5], c.firstEntry);
    }
}

TEST(CatalogSummary, TitleCarriesTheFullModelTextAfterTheClusterName) {
    MinimumCatalog catalog = makeCatalog(0);
    std::ostringstream out;
    writeCatalogSummary(out, {".", "Xe", 13, "DIM + SO" + std::string(92, ' '), {}}, catalog);
    const std::string text = out.str();
    const std::string first = text.substr(0, text.find('\n'));
    EXPECT_EQ(first, " LOCAL MINIMA OF ENERGY FOR Xe13+ DIM + SO" + std::string(92, ' '));
}

TEST(XyzFrame, ThirteenAtomsGiveFifteenLines) {
    MINIMUM_TYPE r;
    const double xyz[13][3] = {{0, 0, 0},  {0, 1, 2},  {0, -1, 2},  {0, 1, -2}, {0, -1, -2},
                               {1, 2, 0},  {-1, 2, 0}, {1, -2, 0},  {-1, -2, 0}, {2, 0, 1},
                               {-2, 0, 1}, {2, 0, -1}, {10, 0, -10}};
    for (int i = 1; i <= 13; ++i) {
        r.X[i - 1] = xyz[i - 1][0];
        r.Y[i - 1] = xyz[i - 1][1];
        r.Z[i - 1] = xyz[i - 1][2];
        // The charges add up to 1: 0.25 + 12 x 0.0625.
        r.Q[i - 1] = i == 1 ? 0.25 : 0.0625;
    }
    r.X[13] = 99.0;   // beyond the cluster: never printed
    std::ostringstream out;
    writeXyzFrame(out, "Xe", 13, 12.5, -0.5, r);
    const std::string frame = out.str();
    EXPECT_EQ(frame, golden("frame13.xyz"));
    // Two lines precede the 13 atom lines, and the last line must end with a newline to be
    // counted.
    EXPECT_EQ(std::count(frame.begin(), frame.end(), '\n'), 15);
}

TEST(Catalog, StartsEmptyWithItsCapacityAndNoStorageUpFront) {
    struct Case { int capacity; int expected; };
    // A negative capacity becomes 0. The largest int must be accepted as it stands, which would
    // hardly work if room for that many records were reserved at once.
    constexpr Case cases[] = {{3, 3}, {0, 0}, {-2, 0}, {2147483647, 2147483647}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.capacity);
        const MinimumCatalog catalog = makeCatalog(c.capacity);
        EXPECT_EQ(catalog.capacity, c.expected);
        EXPECT_TRUE(catalog.records.empty());
        EXPECT_TRUE(catalog.findCounts.empty());
        EXPECT_EQ(catalog.count, 0);
    }
}

}  // namespace
}  // namespace clusmin
