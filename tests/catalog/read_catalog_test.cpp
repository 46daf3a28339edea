/*
 * Checks the catalog readers against files made by writeResultFiles and against hand-made text.
 * readCatalog and readMinimumBody fill in energy, moments and coordinates, leave charges and
 * Hessian alone, and end a coordinate block at the first unreadable line. The strict pair,
 * readCatalogFile and readMinimumFile, also gives back charges and Hessian and stops with a
 * message on damage. Round trips compare with the catalog as it stands after writing, because the
 * writer sorts it in place. Records prefilled with sentinel values show which places a read left
 * untouched.
 */
#include "catalog/read_catalog.h"

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "catalog/minimum_type.h"
#include "catalog/result_files.h"
#include "catalog/test_files.h"
#include "io/free_form_reader.h"
#include "units/units.h"

namespace clusmin {
namespace {

using testing::stopMessage;

// Padded to 100 characters; the strict reader is expected to give back just DIM.
const std::string dimOnly = "DIM" + std::string(97, ' ');

const std::string catalogHeader =
    " LOCAL MINIMA OF ENERGY FOR Xe 1+ DIM\n"
    " --------------------------------------------------------------\n"
    " NUMBER OF MINIMA  NUMBER OF FINDS\n";
const std::string bodyHead =
    "   E0(eV)       Jxx          Jyy          Jzz\n"
    " -0.272100000000E+02   0.1E+01   0.2E+01   0.3E+01 \n"
    "\n"
    " MINIMAL CONFIGURATION\n"
    "      X          Y          Z         Q[%]\n";

// A one-atom catalog of one entry, with the entry line given.
std::string oneEntryCatalog(const std::string& entryLine) {
    return catalogHeader + "        1                   4\n\n" + entryLine + "\n" + bodyHead +
           "   0.15E+01   0.25E+01  -0.35E+01  100.000000\n";
}

// Each array gets a value of its own, so a place the reader should leave alone can be told from
// one it wrote.
MINIMUM_TYPE sentinelRecord() {
    MINIMUM_TYPE r;
    r.X.fill(-7.0);
    r.Y.fill(-8.0);
    r.Z.fill(-9.0);
    r.Q.fill(0.125);
    r.HESS.fill(0.375);
    return r;
}

int readText(const std::string& text, int atomCount, int capacity, std::vector<MINIMUM_TYPE>& records,
             std::vector<int>& finds) {
    std::istringstream stream(text);
    FreeFormReader in = freeFormOnStream(stream, "MINIMA.TXT");
    return readCatalog(in, atomCount, capacity, records, finds);
}

// GoogleTest does not allow TEST and TEST_F under one suite name, so the tests that need no
// directory use other names.
class ReadCatalog : public testing::TempDirTest {};

TEST_F(ReadCatalog, WrittenCatalogReadsBackToTheSameMinima) {
    constexpr int atomCount = 4;
    MinimumCatalog catalog = makeCatalog(3);
    catalog.records.resize(3);
    catalog.findCounts.resize(3);
    const int finds[] = {1, 9999, 12345};   // the last one, and the total, too wide for their fields
    // Not in ascending order, so a sort by energy moves the second minimum to the front.
    const double energies[] = {-0.0123456789012345, -0.3141592653589793, 0.2718281828459045};
    for (int k = 1; k <= 3; ++k) {
        MINIMUM_TYPE& r = catalog.records[k - 1];
        r.E0 = energies[k - 1];
        r.Jxx = 1.0 / 3.0 * k;
        r.Jyy = std::sqrt(2.0) * 10.0 * k;
        r.Jzz = 1.0e3 / 7.0 * k;
        for (int i = 1; i <= atomCount; ++i) {
            // Sizes run from about 1e-7 in Y to 1e2 in Z, so a fixed number of decimals would lose
            // digits of the small values.
            r.X[i - 1] = std::sin(1.0 * i + k) * 3.7;
            r.Y[i - 1] = -std::exp(-0.3 * i * k) * 1.0e-5;
            r.Z[i - 1] = std::cos(2.0 * i - k) * 123.456;
            r.Q[i - 1] = 0.25;
        }
        catalog.findCounts[k - 1] = finds[k - 1];
    }
    catalog.count = 3;
    writeResultFiles({dir, "Xe", atomCount, dimOnly, {}}, catalog);   // sorts the catalog

    FreeFormReader in = openFreeFormOrStop(dir / "MINIMA.TXT", "MINIMA.TXT");
    std::vector<MINIMUM_TYPE> records(3, sentinelRecord());
    std::vector<int> readFinds(3, 0);
    ASSERT_EQ(readCatalog(in, atomCount, 3, records, readFinds), 3);
    for (int k = 1; k <= 3; ++k) {
        SCOPED_TRACE(k);
        // Taken from the catalog as sorted, since the arrays above may no longer match its order.
        const MINIMUM_TYPE& written = catalog.records[k - 1];
        const MINIMUM_TYPE& read = records[k - 1];
        EXPECT_EQ(readFinds[k - 1], catalog.findCounts[k - 1]);
        // Twelve printed digits of E0 in eV, and of each moment.
        EXPECT_NEAR(read.E0, written.E0, 1e-11 * std::abs(written.E0));
        EXPECT_NEAR(read.Jxx, written.Jxx, 1e-11 * written.Jxx);
        EXPECT_NEAR(read.Jyy, written.Jyy, 1e-11 * written.Jyy);
        EXPECT_NEAR(read.Jzz, written.Jzz, 1e-11 * written.Jzz);
        for (int i = 1; i <= atomCount; ++i) {
            // Seventeen digits restore every bit of a double.
            EXPECT_EQ(read.X[i - 1], written.X[i - 1]);
            EXPECT_EQ(read.Y[i - 1], written.Y[i - 1]);
            EXPECT_EQ(read.Z[i - 1], written.Z[i - 1]);
            EXPECT_EQ(read.Q[i - 1], 0.125);   // charges are not read
        }
        // The place after the last atom keeps its sentinel, so the reader stored no more atoms
        // than asked.
        EXPECT_EQ(read.X[atomCount], -7.0);
        EXPECT_EQ(read.HESS[0], 0.375);
    }

    // A per-minimum file reads back with its title; its Hessian block is not read.
    FreeFormReader single = openFreeFormOrStop(dir / "MIN_002.TXT", "MIN_002.TXT");
    MINIMUM_TYPE second = sentinelRecord();
    // The flag is true because a title line stands ahead of the body here.
    readMinimumBody(single, second, true, atomCount);
    EXPECT_NEAR(second.E0, catalog.records[1].E0, 1e-11 * std::abs(catalog.records[1].E0));
    for (int i = 1; i <= atomCount; ++i) {
        EXPECT_EQ(second.X[i - 1], catalog.records[1].X[i - 1]);
        EXPECT_EQ(second.Z[i - 1], catalog.records[1].Z[i - 1]);
    }
    EXPECT_EQ(second.HESS[0], 0.375);
}

TEST_F(ReadCatalog, ThousandAndOneMinimaGetFilesOfTheirOwnAndReadBack) {
    constexpr int count = 1001;
    MinimumCatalog catalog = makeCatalog(count);
    for (int k = 1; k <= count; ++k) {
        MINIMUM_TYPE r;
        // Energies rise from -0.9999 to -0.8999, so a sort by energy keeps the order and X = k
        // still names the file number.
        r.E0 = -1.0 + 1.0e-4 * k;
        r.X[0] = k;
        catalog.records.push_back(r);
        catalog.findCounts.push_back(k % 7 + 1);
    }
    // The count is a field apart from the vectors, so the entries added above have to be matched
    // here by hand.
    catalog.count = count;
    // A leftover numbered just past the new catalog; writing must remove it, or it would pass for
    // a minimum of this run.
    std::ofstream(dir / "MIN_1002.TXT") << "earlier run\n";
    writeResultFiles({dir, "Xe", 1, dimOnly, {}}, catalog);

    // This is the name a three-character number field filled with asterisks would give; from 1000
    // on the name must widen instead.
    EXPECT_FALSE(std::filesystem::exists(dir / "MIN_***.TXT"));
    EXPECT_FALSE(std::filesystem::exists(dir / "MIN_1002.TXT"));
    for (int k : {999, 1000, 1001}) {
        SCOPED_TRACE(k);
        const std::string name = "MIN_" + std::to_string(k) + ".TXT";
        FreeFormReader single = openFreeFormOrStop(dir / name, name);
        MINIMUM_TYPE r = sentinelRecord();
        readMinimumBody(single, r, true, 1);
        EXPECT_EQ(r.X[0], k);
    }

    FreeFormReader in = openFreeFormOrStop(dir / "MINIMA.TXT", "MINIMA.TXT");
    // Empty on entry: the reader has to grow both vectors itself, while the first test hands in
    // vectors already sized.
    std::vector<MINIMUM_TYPE> records;
    std::vector<int> finds;
    ASSERT_EQ(readCatalog(in, 1, count, records, finds), count);
    for (int k = 1; k <= count; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(records[k - 1].X[0], k);
        EXPECT_EQ(finds[k - 1], k % 7 + 1);
    }
}

// The strict reader of the merge and the Python module gives back what the writer wrote,
// charges and Hessian included, and entry lines whose find count fills its field.
TEST_F(ReadCatalog, StrictReaderReadsBackEveryValueOfTheWrittenFiles) {
    constexpr int atomCount = 3;
    MinimumCatalog catalog = makeCatalog(2);
    const int finds[] = {12345, 7};
    for (int k = 1; k <= 2; ++k) {
        MINIMUM_TYPE r;
        // Gives -0.4333 and -0.5333, so a sort by energy swaps the two minima and their find
        // counts must move along.
        r.E0 = -0.1 * k - 1.0 / 3.0;
        r.Jxx = 1.0 * k;
        r.Jyy = 2.0 * k;
        r.Jzz = 3.5 * k;
        for (int i = 1; i <= atomCount; ++i) {
            r.X[i - 1] = std::sin(1.0 * i + k) * 3.7;
            r.Y[i - 1] = -std::exp(-0.3 * i * k);
            r.Z[i - 1] = std::cos(2.0 * i - k) * 12.3;
            // Printed as percentages, 0.5 and 0.25 become 50 and 25, which come back exactly.
            r.Q[i - 1] = i == 1 ? 0.5 : 0.25;
        }
        for (int q = 1; q <= 3 * atomCount; ++q) r.HESS[q - 1] = 1.0 / (q * k);
        catalog.records.push_back(r);
        catalog.findCounts.push_back(finds[k - 1]);
    }
    catalog.count = 2;
    writeResultFiles({dir, "Kr", atomCount, dimOnly, {}}, catalog);

    const CatalogFile file = readCatalogFile(dir / "MINIMA.TXT", "MINIMA.TXT");
    EXPECT_EQ(file.cluster.symbol, "Kr");
    EXPECT_EQ(file.cluster.atomCount, atomCount);
    EXPECT_EQ(file.cluster.model, "DIM");
    ASSERT_EQ(file.entries.size(), 2u);
    for (int k = 1; k <= 2; ++k) {
        SCOPED_TRACE(k);
        const CatalogEntry& e = file.entries[std::size_t(k - 1)];
        const MINIMUM_TYPE& written = catalog.records[std::size_t(k - 1)];
        EXPECT_EQ(e.number, k);
        EXPECT_EQ(e.finds, catalog.findCounts[std::size_t(k - 1)]);
        // Exact, because the record's energy must be the printed eV value after one division. The
        // written energy went through a limited number of printed digits, hence the tolerance in
        // the next check.
        EXPECT_EQ(e.record.E0, e.energyEv / hartreeInEv);
        EXPECT_NEAR(e.record.E0, written.E0, 1e-11);
        // Equality holds because 3.5 and 7 need few digits.
        EXPECT_EQ(e.record.Jzz, written.Jzz);
        for (int i = 1; i <= atomCount; ++i) {
            EXPECT_EQ(e.record.X[i - 1], written.X[i - 1]);
            EXPECT_EQ(e.record.Z[i - 1], written.Z[i - 1]);
            EXPECT_EQ(e.record.Q[i - 1], written.Q[i - 1]);
        }
        const CatalogEntry own = readMinimumFile(dir / minimumFileName(k), minimumFileName(k), atomCount);
        // Compares whole arrays, so both readers must also agree in the places past the last atom.
        EXPECT_EQ(own.record.Y, e.record.Y);
        for (int q = 1; q <= 3 * atomCount; ++q) EXPECT_NEAR(own.record.HESS[q - 1], written.HESS[q - 1], 1e-14);
    }
}

// What the programs would not have written stops the strict reader at its file and line.
TEST_F(ReadCatalog, StrictReaderStopsAtTheLineOfADamagedCatalog) {
    const std::string entry = "  1. MINIMUM (FOUND    4 -TIMES):";
    const std::string row = "   0.15E+01   0.25E+01  -0.35E+01  100.000000\n";
    const std::string body = bodyHead + row;
    struct Case { std::string text; const char* message; };
    const Case cases[] = {
        {"a title without the cluster\n", "MINIMA.TXT, line 1: expected a catalog title"},
        {catalogHeader + "  many\n", "MINIMA.TXT, line 4: expected the number of minima"},
        {catalogHeader + "  -1 0\n", "MINIMA.TXT, line 4: expected the number of minima, found -1"},
        {catalogHeader + "  2 8\n\n" + entry + "\n" + body, "MINIMA.TXT, line 4: expected 2 minima, found 1"},
        {catalogHeader + "  1 4\n\n  1. MINIMUM (SEEN    4 -TIMES):\n" + body, "MINIMA.TXT, line 6: expected an entry line"},
        {catalogHeader + "  0 0\n\n" + entry + "\n" + body, "MINIMA.TXT, line 6: an entry after the 0 minima"},
        {catalogHeader + "  1 4\n\n" + entry + "\n" + body + "\n" + entry + "\n" + body,
         "MINIMA.TXT, line 14: an entry after the 1 minima"},
        {catalogHeader + "  1 4\n\n" + entry + "\n" + bodyHead + row + row, "MINIMA.TXT: minimum 1 has 2 atoms, the title says 1"},
        {catalogHeader + "  1 4\n\n" + entry + "\n" + bodyHead, "MINIMA.TXT, line 12: expected the coordinates"},
        {catalogHeader + "  1 4\n\n" + entry + "\n   E0(eV)\n  -0.1E+01 0.1 0.2\n", "MINIMA.TXT, line 8: expected E0 and three moments"},
        {catalogHeader + "  1 4\n\n" + entry + "\n   E0(eV)\n  NaN 0.1 0.2 0.3\n", "MINIMA.TXT, line 8: expected a finite real, found \"NaN\""},
        {catalogHeader + "  1 4\n\n" + entry + "\n" + bodyHead + "  1.0E+400 0 0 100\n", "MINIMA.TXT, line 12: expected a finite real"},
        {catalogHeader + "  1 4\n\n" + entry + "\n" + bodyHead + "  1_0 0 0 100\n", "MINIMA.TXT, line 12: expected a real, found \"1_0\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // The temporary stream closes at the end of the statement, so the text is written out
        // before the reader opens the file.
        std::ofstream(dir / "MINIMA.TXT", std::ios::trunc) << c.text;
        const std::string message = stopMessage([&] { readCatalogFile(dir / "MINIMA.TXT", "MINIMA.TXT"); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
    const std::string minimum = " LOCAL MINIMUM OF ENERGY FOR Xe 1+ DIM\n" + body + "\n EIGENVALUES OF HESSIAN\n ---\n";
    const Case minimumCases[] = {
        {minimum + " 1 0.1\n 2 0.2\n 3 inf\n", "MIN_001.TXT, line 13: expected a finite real, found \"inf\""},
        {minimum + " 1 0.1\n 2 0.2\n", "MIN_001.TXT: expected 3 Hessian eigenvalues, found 2"},
        {" LOCAL MINIMUM OF ENERGY FOR Xe 1+ DIM\n" + body, "MIN_001.TXT: no EIGENVALUES OF HESSIAN block"},
    };
    for (const Case& c : minimumCases) {
        SCOPED_TRACE(c.text);
        std::ofstream(dir / "MIN_001.TXT", std::ios::trunc) << c.text;
        const std::string message = stopMessage([&] { readMinimumFile(dir / "MIN_001.TXT", "MIN_001.TXT", 1); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(ReadCatalogText, CountZeroGivesAnEmptyCatalog) {
    // Vectors larger than needed keep their contents: the returned count, not the vector size,
    // tells how many entries are valid.
    std::vector<MINIMUM_TYPE> records(2, sentinelRecord());
    std::vector<int> finds(2, 5);
    EXPECT_EQ(readText(catalogHeader + "        0                   0\n", 1, 2, records, finds), 0);
    EXPECT_EQ(finds[0], 5);
    EXPECT_EQ(records[0].X[0], -7.0);
}

TEST(ReadCatalogText, FindCountIsTheNumberAfterTheWordAfterTheParenthesis) {
    struct Case { const char* entryLine; int finds; };
    // The rule is looser than the written form: the first parenthesis counts, the word after it is
    // free, a comma separates like a blank, and a negative number passes even without a closing
    // parenthesis.
    const Case cases[] = {{"  1. MINIMUM (FOUND    4 -TIMES):", 4},
                          {"  1. MINIMUM (FOUND 9999 -TIMES):", 9999},
                          {"entry (seen 42 times) (not 7)", 42},
                          {"(  FOUND,-3", -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entryLine);
        std::vector<MINIMUM_TYPE> records(1, sentinelRecord());
        std::vector<int> finds(1, 0);
        ASSERT_EQ(readText(oneEntryCatalog(c.entryLine), 1, 1, records, finds), 1);
        EXPECT_EQ(finds[0], c.finds);
        EXPECT_DOUBLE_EQ(records[0].E0, -1.0);
        EXPECT_EQ(records[0].Jzz, 3.0);
        EXPECT_EQ(records[0].X[0], 1.5);
        EXPECT_EQ(records[0].Y[0], 2.5);
        EXPECT_EQ(records[0].Z[0], -3.5);
    }
}

TEST(ReadCatalogText, UnreadableCatalogStopsNamingTheFile) {
    struct Case { std::string text; int capacity; const char* message; };
    // In the long entry line, 72 blanks and nine characters put the 4 at position 81. Asterisks in
    // place of the find count must stop the read and not pass as a number.
    const Case cases[] = {
        {" LOCAL MINIMA\n ----\n", 5, "MINIMA.TXT"},
        {catalogHeader + "        one\n", 5, "MINIMA.TXT"},
        {oneEntryCatalog("  1. MINIMUM FOUND    4 -TIMES:"), 5, "MINIMA.TXT, line 6"},
        {oneEntryCatalog("  1. MINIMUM (FOUND **** -TIMES):"), 5, "MINIMA.TXT, line 6"},
        {oneEntryCatalog("  1. MINIMUM (FOUND"), 5, "MINIMA.TXT, line 6"},
        // The entry line is cut after 80 characters, so this count is never seen.
        {oneEntryCatalog(std::string(72, ' ') + "(FOUND  4"), 5, "MINIMA.TXT, line 6"},
        {catalogHeader + "        1                   4\n\n  1. MINIMUM (FOUND    4 -TIMES):\n", 5, "MINIMA.TXT"},
        {catalogHeader + "        1 4\n\n  1. MINIMUM (FOUND    4 -TIMES):\n   E0(eV)\n  -0.1E+01 abc\n", 5,
         "MINIMA.TXT"},
        {catalogHeader + "        3                   3\n", 2,
         "MINIMA.TXT: the catalog holds 3 minima but darudiv.ini allows only 2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Five places against a capacity of 2 in the last case, so the stop must come from the
        // capacity and not from the vector size.
        std::vector<MINIMUM_TYPE> records(5);
        std::vector<int> finds(5, 0);
        const std::string message = stopMessage([&] { readText(c.text, 1, c.capacity, records, finds); });
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
    }
}

TEST(ReadMinimumBody, CoordinateBlockEndsSilentlyAtTheFirstUnreadableLine) {
    struct Case { const char* lines; int atomsRead; };
    // D and d exponents, commas and text after the third number are accepted, and the charge
    // column may be missing. Each readable atom i is written as (i, 10i, 100i), which the loop
    // below relies on.
    const Case cases[] = {
        {" 0.1E+01 0.1D+02 0.1d3 50.0\n 2.0D+00,2.0d1, 200 x\n 3 30 300\n", 3},
        {" 1 10 100\n 2 20 200\n", 2},           // end of file
        {" 1 10 100\n 2 20 200", 2},             // last line without its line end
        {" 1 10 100\n 2 20\n 3 30 300\n", 1},    // a short line fails that atom only
        {" 1 10 100\n 2 20 200x\n 3 30 300\n", 1},
        {" 1 10 100\n **** 20 200\n 3 30 300\n", 1},
        {"", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        std::istringstream stream(" LOCAL MINIMUM OF ENERGY FOR Xe 3+ DIM\n" + bodyHead + c.lines);
        FreeFormReader in = freeFormOnStream(stream, "MIN_001.TXT");
        MINIMUM_TYPE r = sentinelRecord();
        readMinimumBody(in, r, true, 3);
        EXPECT_DOUBLE_EQ(r.E0, -1.0);
        EXPECT_EQ(r.Jxx, 1.0);
        for (int i = 1; i <= 3; ++i) {
            SCOPED_TRACE(i);
            const bool read = i <= c.atomsRead;
            // A line is stored whole or not at all: for "2 20 200x" the readable 2 and 20 must not
            // replace the sentinels.
            EXPECT_EQ(r.X[i - 1], read ? i : -7.0);
            EXPECT_EQ(r.Y[i - 1], read ? 10.0 * i : -8.0);
            EXPECT_EQ(r.Z[i - 1], read ? 100.0 * i : -9.0);
        }
    }
}

// A coordinate too small for a double reads as 0, as it does in the settings files, and the
// block goes on; one too large ends the block like any unreadable line.
TEST(ReadMinimumBody, UnderflowReadsAsZeroAndOverflowEndsTheBlock) {
    // Doubles reach from about 4.9e-324 to 1.8e308, so 1.0E-400 lies below that range and 1.0E+400
    // above it.
    std::istringstream stream(" LOCAL MINIMUM OF ENERGY FOR Xe 3+ DIM\n" + bodyHead +
                              " 1.0E-400 10 100\n 2 20 200\n 1.0E+400 30 300\n");
    FreeFormReader in = freeFormOnStream(stream, "MIN_001.TXT");
    MINIMUM_TYPE r = sentinelRecord();
    readMinimumBody(in, r, true, 3);
    EXPECT_EQ(r.X[0], 0.0);
    EXPECT_EQ(r.Y[0], 10.0);
    EXPECT_EQ(r.X[1], 2.0);
    EXPECT_EQ(r.X[2], -7.0);
}

}  // namespace
}  // namespace clusmin
