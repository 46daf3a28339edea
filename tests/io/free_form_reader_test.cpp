/*
 * Checks a reader that takes the first value of a line and ignores what follows it, then moves on
 * to the next line. Most tests put the reader on a string stream under a file name that reappears
 * in its messages, and each call consumes lines in order. Wrong or missing input ends in a
 * RunStopped exception, whose exact text is compared through stopMessage. Raw lines, lists of
 * reals that span lines and the opening of real files are covered as well.
 */
#include "io/free_form_reader.h"

#include "io/run_stop.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace clusmin {
namespace {

// Runs `read` and returns the message it stops with ("" when it does not stop).
std::string stopMessage(const std::function<void()>& read) {
    // Only RunStopped is caught; any other exception leaves this function and fails the test.
    try {
        read();
    } catch (const RunStopped& stop) {
        return stop.what();
    }
    return "";
}

TEST(FreeFormReader, TakesTheFirstValueOfEachLineAndSkipsBlankLines) {
    std::istringstream in(
        "  42   number of probes\n"
        "\n"
        " \t \n"
        "-1.5D-3, comment\n"
        ".true. model switch\n"
        "MINIMA.TXT  restart file\n"
        "7/\n");
    FreeFormReader reader = freeFormOnStream(in, "darudiv.ini");
    EXPECT_EQ(readInt(reader), 42);
    EXPECT_EQ(readReal(reader), -1.5e-3);
    EXPECT_EQ(reader.lineNumber, 4);
    EXPECT_TRUE(readLogical(reader));
    // The name has ten characters and is padded to the requested twelve. In the next line the
    // slash ends the number.
    EXPECT_EQ(readText(reader, 12), "MINIMA.TXT  ");
    EXPECT_EQ(readInt(reader), 7);
}

TEST(FreeFormReader, CrLfAndAByteOrderMarkReadLikePlainText) {
    // The literal is split after the byte order mark because a hexadecimal escape takes in all hex
    // digits that follow, and the 3 would otherwise become part of it.
    std::istringstream in("\xEF\xBB\xBF" "3\r\n\r\n2.5\r\nT\r\nname\r\nraw line\r\n");
    FreeFormReader reader = freeFormOnStream(in, "global.ini");
    EXPECT_EQ(readInt(reader), 3);
    EXPECT_EQ(readReal(reader), 2.5);
    EXPECT_TRUE(readLogical(reader));
    EXPECT_EQ(readText(reader, 4), "name");
    // The carriage return is removed, and unlike readText, readLine does not pad the result to the
    // given length.
    EXPECT_EQ(readLine(reader, 80), "raw line");
}

TEST(FreeFormReader, AcceptsTheRealForms) {
    struct Case {
        const char* text;
        double expected;
    };
    // D and d mark an exponent like E, and a sign alone is enough: 1.5-2 is 1.5e-2. A value too
    // small for a double, such as 1e-400, becomes zero, whereas one too large stops the run, as a
    // later test shows.
    const Case cases[] = {
        {"12", 12.0},      {"-3.25", -3.25},   {"1.", 1.0},        {".5", 0.5},       {"+2.5e2", 250.0},
        {"1.0D-5", 1e-5},  {"2d3", 2000.0},    {"1.5E+01", 15.0},  {"1.5-2", 0.015},  {"0.1", 0.1},
        {"1e-400", 0.0},   {"4.9e-324", 4.9406564584124654e-324},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(std::string(c.text) + "\n");
        FreeFormReader reader = freeFormOnStream(in, "pes.ini");
        EXPECT_EQ(readReal(reader), c.expected);
    }
}

TEST(FreeFormReader, AcceptsTheLogicalForms) {
    struct Case {
        const char* text;
        bool expected;
    };
    // An optional point and then the letter T or F in either case decide the value; what follows
    // may be anything, as in Fx.
    const Case cases[] = {{"T", true},       {"f", false},     {".TRUE.", true}, {".false.", false},
                          {"true", true},    {".t.", true},    {"Fx", false},    {".F,", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::istringstream in(std::string(c.text) + "\n");
        FreeFormReader reader = freeFormOnStream(in, "hamilton.ini");
        EXPECT_EQ(readLogical(reader), c.expected);
    }
}

TEST(FreeFormReader, TextsAreQuotedOrBareThenCutOrPadded) {
    struct Case {
        const char* line;
        int length;
        const char* expected;
    };
    // A bare text ends at a blank, comma or slash, so names containing these need quotes. Inside
    // quotes a doubled quote stands for one, and the other kind of quote is an ordinary character.
    // The length then applies to the text without its quotes.
    const Case cases[] = {
        {"MIN_001.TXT", 20, "MIN_001.TXT         "},
        {"  name,rest", 6, "name  "},
        {"dir/file", 8, "dir     "},
        {"'my dir/a,b.txt' comment", 14, "my dir/a,b.txt"},
        {"\"it's\"", 5, "it's "},
        {"'it''s'", 4, "it's"},
        {"averyveryverylongname", 5, "avery"},
        {"''", 3, "   "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::istringstream in(std::string(c.line) + "\n");
        FreeFormReader reader = freeFormOnStream(in, "darudiv.ini");
        EXPECT_EQ(readText(reader, c.length), c.expected);
    }
}

TEST(FreeFormReader, WrongValuesStopNamingFileLineAndText) {
    struct Case {
        const char* contents;
        std::function<void(FreeFormReader&)> read;
        const char* message;
    };
    const Case cases[] = {
        {"1\n1.5x\n", [](FreeFormReader& r) { readInt(r); readReal(r); },
         "global.ini, line 2: expected a real, found \"1.5x\""},
        {"12.5\n", [](FreeFormReader& r) { readInt(r); }, "global.ini, line 1: expected an integer, found \"12.5\""},
        {"\n\n1e\n", [](FreeFormReader& r) { readReal(r); }, "global.ini, line 3: expected a real, found \"1e\""},
        {"yes\n", [](FreeFormReader& r) { readLogical(r); }, "global.ini, line 1: expected a logical, found \"yes\""},
        {"  ,5\n", [](FreeFormReader& r) { readInt(r); }, "global.ini, line 1: expected an integer, found \",5\""},
        {"'open\n", [](FreeFormReader& r) { readText(r, 4); }, "global.ini, line 1: expected a text, found \"'open\""},
        {"99999999999\n", [](FreeFormReader& r) { readInt(r); },
         "global.ini, line 1: out of range for an integer, found \"99999999999\""},
        {"1e999\n", [](FreeFormReader& r) { readReal(r); },
         "global.ini, line 1: out of range for a real, found \"1e999\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        std::istringstream in(c.contents);
        FreeFormReader reader = freeFormOnStream(in, "global.ini");
        // The lambda lets stopMessage start the read itself, so that the exception is thrown
        // inside its try block.
        EXPECT_EQ(stopMessage([&] { c.read(reader); }), c.message);
    }
}

TEST(FreeFormReader, EndOfFileStopsNamingTheLastLine) {
    std::istringstream in("1\n2\n3\n4\n5\n\n");
    FreeFormReader reader = freeFormOnStream(in, "darudiv.ini");
    for (int i = 1; i <= 5; ++i) EXPECT_EQ(readInt(reader), i);
    EXPECT_EQ(stopMessage([&] { readInt(reader); }), "darudiv.ini: missing value (expected an integer) after line 6");

    std::istringstream empty("");
    FreeFormReader emptyReader = freeFormOnStream(empty, "path.ini");
    // Nothing has been read yet, so the count is still 0. Raw line calls report a missing line,
    // not a missing value, since they expect no particular type.
    EXPECT_EQ(stopMessage([&] { skipLine(emptyReader); }), "path.ini: missing line after line 0");
    EXPECT_EQ(stopMessage([&] { readLine(emptyReader, 80); }), "path.ini: missing line after line 0");
}

TEST(FreeFormReader, HostileInputDoesNotCrash) {
    // The string is used twice: once as a number far outside the integer range, and once as a raw
    // line that is cut to ten characters.
    std::string longLine(200000, '7');
    std::istringstream in("\xff\xfe\x80 junk\n" + longLine + "\n" + longLine + "\n");
    FreeFormReader reader = freeFormOnStream(in, "global.ini");
    EXPECT_NE(stopMessage([&] { readReal(reader); }), "");
    // The failed read before this one consumed its line, so this call meets the first row of
    // sevens and the next call the second.
    EXPECT_NE(stopMessage([&] { readInt(reader); }).find("out of range for an integer"), std::string::npos);
    EXPECT_EQ(readLine(reader, 10), "7777777777");
}

TEST(FreeFormReader, LinesAreTakenRawAndSkippedWhateverTheyHold) {
    std::istringstream in("title line\n\n  3. MINIMUM (FOUND    2 -TIMES):\n");
    FreeFormReader reader = freeFormOnStream(in, "MINIMA.TXT");
    skipLine(reader);
    skipLine(reader);  // an empty line counts as a line
    // Leading blanks belong to a raw line: the twelve characters are two blanks, the number with
    // its point, a blank and MINIMUM.
    EXPECT_EQ(readLine(reader, 12), "  3. MINIMUM");
    EXPECT_EQ(reader.lineNumber, 3);
}

TEST(FreeFormReader, RealListsContinueOnFollowingLines) {
    std::istringstream in("\n 1.0, 2.0\n\n 3.0 4.0 ignored\n5 6 7 x\n");
    FreeFormReader reader = freeFormOnStream(in, "MIN_001.TXT");
    double values[3] = {};
    // Takes two values from one line, passes over the blank line and finds the third on the next.
    // It stops looking once it has three, so the word ignored causes no error.
    readReals(reader, values, 3);
    EXPECT_EQ(values[0], 1.0);
    EXPECT_EQ(values[1], 2.0);
    EXPECT_EQ(values[2], 3.0);
    readReals(reader, values, 3);  // the rest of the line 4.0 ignored was left behind
    // Had the reader kept its place within the line, this call would have found 4.0 and then
    // stopped at the word after it.
    EXPECT_EQ(values[2], 7.0);
    // The x after the 7 was dropped with its line, so there is nothing left to read.
    EXPECT_FALSE(tryReadReals(reader, values, 1));
}

TEST(FreeFormReader, TryReadRealsLeavesValuesAloneWhenTheyAreNotThere) {
    struct Case {
        const char* contents;
        const char* message;  // of readReals on the same input
    };
    // Two cases fail only after one or two good reals, which shows whether values are stored
    // before the whole list is known to be readable. An empty item between two commas does not
    // count as a value.
    const Case cases[] = {
        {"1.0 2.0\n", "MIN_001.TXT: missing value (expected 3 reals) after line 1"},
        {"1.0 abc 3.0\n", "MIN_001.TXT, line 1: expected a real, found \"abc\""},
        {"1.0,,3.0\n", "MIN_001.TXT, line 1: expected a real, found \",\""},
        {"", "MIN_001.TXT: missing value (expected 3 reals) after line 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contents);
        std::istringstream in(c.contents);
        FreeFormReader reader = freeFormOnStream(in, "MIN_001.TXT");
        double values[3] = {-1.0, -1.0, -1.0};
        EXPECT_FALSE(tryReadReals(reader, values, 3));
        // The starting value -1 must still be there, even where the input supplied a good first
        // number.
        EXPECT_EQ(values[0], -1.0);
        EXPECT_EQ(values[1], -1.0);

        // The failed attempt has already consumed input, so the stopping variant gets a fresh
        // stream with the same contents.
        std::istringstream again(c.contents);
        FreeFormReader stopping = freeFormOnStream(again, "MIN_001.TXT");
        EXPECT_EQ(stopMessage([&] { readReals(stopping, values, 3); }), c.message);
    }
}

// Gives each test its own directory below the system's temporary one, named after the test so that
// tests of this fixture do not share files.
class FreeFormFile : public testing::Test {
protected:
    void SetUp() override {
        dir = std::filesystem::temp_directory_path() /
              ("clusmin_io_" + std::string(testing::UnitTest::GetInstance()->current_test_info()->name()));
        // Clears what an interrupted earlier run may have left; otherwise a stale file could make
        // a test for a missing file fail.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    // GoogleTest also calls this after a failed assertion in the test body, so the directory is
    // removed then too.
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

TEST_F(FreeFormFile, OpensFilesAndRefusesMissingOnesAndDirectories) {
    // The unnamed stream is destroyed at the end of this statement, which writes out and closes
    // the file before the reader opens it.
    std::ofstream(dir / "pes.ini") << "1\nT\n";
    FreeFormReader reader = openFreeFormOrStop(dir / "pes.ini", "pes.ini");
    EXPECT_EQ(readInt(reader), 1);
    EXPECT_TRUE(readLogical(reader));

    FreeFormReader missing;
    // Of the two ways to open a file, this one reports failure by its return value, and
    // openFreeFormOrStop turns the same failure into a stop.
    EXPECT_FALSE(openFreeForm(missing, dir / "gradmtd.ini", "gradmtd.ini"));
    EXPECT_EQ(stopMessage([&] { openFreeFormOrStop(dir / "gradmtd.ini", "gradmtd.ini"); }),
              "gradmtd.ini: cannot open file");

    // On Linux a file stream can open a directory and fail only at the first read, so this case
    // needs a test separate from the missing file.
    std::filesystem::create_directory(dir / "global.ini");
    FreeFormReader directory;
    EXPECT_FALSE(openFreeForm(directory, dir / "global.ini", "global.ini"));
    EXPECT_EQ(stopMessage([&] { openFreeFormOrStop(dir / "global.ini", "global.ini"); }),
              "global.ini: cannot open file");
}

// This undoes the padding that readText adds: the first text is a ten-character name filled up to
// 20. A text of blanks alone becomes empty.
TEST(FreeFormReader, TrimTrailingBlanksKeepsInnerAndLeadingBlanks) {
    EXPECT_EQ(trimTrailingBlanks("MINIMA.TXT          "), "MINIMA.TXT");
    EXPECT_EQ(trimTrailingBlanks(" my dir/a b  "), " my dir/a b");
    EXPECT_EQ(trimTrailingBlanks("    "), "");
}

}  // namespace
}  // namespace clusmin
