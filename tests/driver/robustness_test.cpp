// Bad and unusual input files, end to end: every case either runs as the program defines or
// stops with status 1 and a short message on standard error naming the file, touching no
// result file.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/settings_dir.h"

namespace clusmin {
namespace {

namespace fs = std::filesystem;
using testing::ProgramResult;
using testing::SettingsDir;
using testing::slurp;

// Which settings set a case starts from.
enum class Base { plain, field, restart, reference };

// Edits made to one input file before a run. The test body carries out remove, folder and
// unreadable itself, because they act on the file as an object; the other kinds go through
// changed(), which returns new contents. There none falls to the default branch and gives the text
// back as it was, for cases that vary only darudiv.ini.
enum class Change {
    none,
    remove,
    empty,
    dropLastLine,
    replaceLine,        // line `line` becomes `text`
    appendToEachLine,   // `text` after every line's value
    crlf,
    noFinalNewline,
    prependText,        // `text` before the first byte
    keepLines,          // only the first `line` lines stay
    folder,
    unreadable,
};

// sameAsBaseline asks for the same standard output and result files as an unedited run, byte for
// byte. works asks for status 0 and the closing line, where the numbers may differ. stops asks for
// status 1, a short message and an untouched folder.
enum class Expect { sameAsBaseline, works, stops };

// One row of the test table: a base set of settings, one edit to one file, and what the run must
// then do. The defaults describe a case that stops with a single error line naming the edited
// file, so the builders set only what differs from that.
struct Case {
    std::string name;
    Base base;
    std::string file;
    Change change;
    // Counted from 1 for replaceLine, but a number of lines to keep for keepLines; the other
    // changes ignore it.
    int line = 0;
    std::string text;
    Expect expect = Expect::stops;
    // stops: the error line names this ('|' separates accepted alternatives; empty: the file).
    std::string named;
    std::string lineMention;               // stops: e.g. "line 3"
    // Needed where a damaged input makes the run behave like another base, such as a restart
    // without its catalog, which equals a plain run.
    std::optional<Base> compareWith;      // sameAsBaseline: another base than the case's own
    std::string darudiv;                  // when set, replaces darudiv.ini of the base
    std::string outContains;              // works: a text stdout must hold
    int probesStarted = -1;               // works: number of "STARTED." lines, -1 not checked
    int errorLines = 1;                   // stops: lines on standard error
    std::string warning;                  // works: standard error holds this, else nothing
};

// Test names and failure messages show the case by its name.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const std::string plainDarudiv = "12345\n3\n10\nT\n0\nMINIMA.TXT\n0.5\n";
const std::string restartDarudiv = "12345\n3\n10\nT\n1\nOLD.TXT\n0.5\n";
const std::string referenceDarudiv = "12345\n3\n10\nT\n2\nREF.TXT\n0.3\n";
const std::string lastLine = " LOOK TO FILES MINIMA.TXT a MIN_XXX.TXT!\n";

// Lines count from 1: darudivWith(restartDarudiv, 3, "2147483647") swaps the 10 in the third line
// and keeps the other six. A number past the end replaces nothing.
std::string darudivWith(const std::string& base, int line, const std::string& value) {
    std::istringstream in(base);
    std::string result;
    int k = 0;
    for (std::string l; std::getline(in, l);) result += (++k == line ? value : l) + "\n";
    return result;
}

// The search resumes one character after the last hit, so overlapping hits count too: "aa" occurs
// twice in "aaa". The texts counted here, a newline and " STARTED.\n", cannot overlap themselves.
int countOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A final newline ends the last line and does not open an empty one: "a\n\nb\n" gives "a", "" and
// "b", and "a\nb" gives two lines just as "a\nb\n" does. Line numbers in the cases therefore match
// those an editor shows.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Puts a newline after the last line too, even if the text that was split had none there.
std::string joinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& l : lines) text += l + "\n";
    return text;
}

// Returns the new contents without touching the disk. Apart from prependText, empty and the
// default, the text is split and joined again, so line-based edits also normalise the end of the
// file to one newline. The edits that shorten the text expect an original with at least one line.
std::string changed(const std::string& original, const Case& c) {
    std::vector<std::string> lines = splitLines(original);
    switch (c.change) {
        case Change::empty:
            return "";
        case Change::dropLastLine:
            lines.pop_back();
            return joinLines(lines);
        case Change::keepLines:
            // Keeps the first c.line lines. A count above the length of the file would pad it with
            // empty lines instead of cutting it, so the cases must name a smaller number.
            lines.resize(std::size_t(c.line));
            return joinLines(lines);
        case Change::replaceLine:
            // Lines count from 1, hence the minus one. at() throws if the file has fewer lines, so
            // a case that no longer fits its file fails loudly instead of editing nothing.
            lines.at(std::size_t(c.line - 1)) = c.text;
            return joinLines(lines);
        case Change::appendToEachLine:
            for (std::string& l : lines) l += c.text;
            return joinLines(lines);
        case Change::crlf: {
            std::string text;
            for (const std::string& l : lines) text += l + "\r\n";
            return text;
        }
        case Change::noFinalNewline: {
            std::string text = joinLines(lines);
            // joinLines has just added a newline after the last line, so this removes exactly that
            // one character and no data.
            text.pop_back();
            return text;
        }
        case Change::prependText:
            return c.text + original;
        default:
            return original;
    }
}

// Every file of a folder by name, folders marked as such.
using Snapshot = std::map<std::string, std::string>;

// With resultsOnly the inputs are left out: settings by their .ini ending, and the catalog and
// minimum by name. They have to be, since a case edits its input and would otherwise differ from
// the baseline for that reason alone. Without it the whole folder counts, so a stray new file is
// noticed as well. Subfolders are recorded but not entered.
Snapshot snapshot(const fs::path& dir, bool resultsOnly) {
    Snapshot files;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (resultsOnly && (name.ends_with(".ini") || name == "OLD.TXT" || name == "REF.TXT")) continue;
        files[name] = entry.is_directory() ? std::string("<folder>") : slurp(entry.path());
    }
    return files;
}

// Runs clusmin_xe with two workers under an address-space limit, so that a case which tries
// to allocate gigabytes fails instead of passing on a machine with enough memory.
ProgramResult runXe(const fs::path& dir) {
#if defined(__SANITIZE_ADDRESS__)
    const std::string limit;   // the sanitizer's shadow memory needs the whole address space
#else
    // The shell counts this limit in units of 1024 bytes, so 4194304 is 4 GiB of address space.
    // The limit is inherited by the program started after it in the same shell.
    const std::string limit = "ulimit -v 4194304 && ";
#endif
    // timeout ends a hanging run after 120 seconds and then returns 124, which is neither the 0
    // nor the 1 the cases expect, so a hang shows up as a failure.
    return testing::runCommandLine(limit + "timeout 120 " + testing::quotedProgram("clusmin_xe") + " --threads 2", dir);
}

struct Outcome {
    ProgramResult run;
    Snapshot results;
};

// The static members are filled once per process and shared by the cases: the two input texts by
// SetUpTestSuite, the baselines on first use. The cases write only to scratch folders of their own
// and leave these members unchanged, so their order does not matter.
class RobustInput : public ::testing::TestWithParam<Case> {
protected:
    // The inputs come from a real run and not from stored text, so their layout is the one the
    // program writes itself. The line numbers in layoutCases() refer to that layout and have to
    // follow it if it changes.
    static void SetUpTestSuite() {
        // A small catalog and one stored minimum of Xe4+, the inputs of start modes 1 and 2.
        SettingsDir dir;
        dir.writeDefaults(4);
        dir.write("darudiv.ini", "4242\n6\n20\nF\n0\nMINIMA.TXT\n0.5\n");
        const ProgramResult run = runXe(dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        ASSERT_TRUE(dir.exists("MIN_002.TXT")) << "the inputs need a catalog of two minima";
        catalogInput = dir.read("MINIMA.TXT");
        minimumInput = dir.read("MIN_002.TXT");
    }
    static void TearDownTestSuite() { baselines.clear(); }

    // The order counts: the defaults come first, then the plain darudiv.ini, then what the base
    // replaces. The restart and reference bases need the texts SetUpTestSuite has stored.
    static void writeBase(const SettingsDir& dir, Base base) {
        dir.writeDefaults(4);
        dir.write("darudiv.ini", plainDarudiv);
        if (base == Base::field) {
            dir.write("hamilton.ini", "F\nF\nF\nF\nT\n");
            dir.write("extfield.ini", "1\n1.0E+03\n");
        } else if (base == Base::restart) {
            dir.write("darudiv.ini", restartDarudiv);
            dir.write("OLD.TXT", catalogInput);
        } else if (base == Base::reference) {
            dir.write("darudiv.ini", referenceDarudiv);
            dir.write("REF.TXT", minimumInput);
        }
        // Results of an earlier run, which a failed run must leave as they are.
        dir.write("MINIMA.TXT", "sentinel catalog\n");
        dir.write("MIN_001.TXT", "sentinel minimum\n");
        dir.write("MINIMA.XYZ", "sentinel frames\n");
        dir.write("path.xyz", "sentinel path\n");
    }

    // Runs the unedited base the first time it is asked for and keeps the outcome, so the many
    // sameAsBaseline cases pay for one run per base. The returned reference stays valid when
    // further bases are added, because std::map does not move its elements. The checks are EXPECT
    // ones since ASSERT needs a function returning void.
    static const Outcome& baseline(Base base) {
        auto found = baselines.find(base);
        if (found != baselines.end()) return found->second;
        SettingsDir dir;
        writeBase(dir, base);
        Outcome outcome{runXe(dir.path()), {}};
        outcome.results = snapshot(dir.path(), true);
        EXPECT_EQ(outcome.run.status, 0) << outcome.run.err;
        // Guards against an empty comparison: if the baseline found no minimum, equal output would
        // prove little.
        EXPECT_NE(outcome.run.out.find("NEW MINIMUM!"), std::string::npos) << outcome.run.out;
        return baselines.emplace(base, std::move(outcome)).first->second;
    }

    static inline std::string catalogInput;
    static inline std::string minimumInput;
    static inline std::map<Base, Outcome> baselines;
};

// Prepares the base, applies the edit, records the folder, runs the program and then judges the
// outcome by c.expect. The steps must stay in this order: the original text is read before the
// edit destroys it, and the first snapshot follows the edit so that only changes made by the
// program count.
TEST_P(RobustInput, RunsAsDefinedOrStopsCleanly) {
    const Case& c = GetParam();
    // Permission bits do not keep root from reading a file, so the case would test nothing there.
    if (c.change == Change::unreadable && geteuid() == 0) GTEST_SKIP() << "root reads any file";
    SettingsDir dir;
    writeBase(dir, c.base);
    if (!c.darudiv.empty()) dir.write("darudiv.ini", c.darudiv);
    const fs::path target = dir.path() / c.file;
    const std::string original = dir.exists(c.file) ? dir.read(c.file) : std::string();
    switch (c.change) {
        case Change::remove:
            dir.remove(c.file);
            break;
        case Change::folder:
            dir.remove(c.file);
            fs::create_directory(target);
            // The former contents go inside the folder, so it is not empty and the input's path
            // names a directory and no longer a file.
            dir.write(c.file + "/inside.txt", original);
            break;
        case Change::unreadable:
            fs::permissions(target, fs::perms::none);
            break;
        default:
            dir.write(c.file, changed(original, c));
    }
    // Takes in the input files as well as the sentinels, so a failed run may neither rewrite its
    // settings nor leave a partial file behind.
    const Snapshot before = snapshot(dir.path(), false);
    const ProgramResult run = runXe(dir.path());

    if (c.expect == Expect::stops) {
        EXPECT_EQ(run.status, 1) << run.out << run.err;
        ASSERT_FALSE(run.err.empty());
        // Counting newlines and requiring one at the very end together fix the number of complete
        // lines and rule out a trailing fragment.
        EXPECT_EQ(countOf(run.err, "\n"), c.errorLines) << run.err;
        EXPECT_TRUE(run.err.ends_with('\n')) << run.err;
        // Keeps the message from echoing its input: some cases feed a value of a megabyte.
        EXPECT_LT(run.err.size(), 300u) << run.err.substr(0, 300);
        const std::string named = c.named.empty() ? c.file : c.named;
        bool namesIt = false;
        // Tries the alternatives in turn; one hit is enough. For "global.ini|NUMBER OF ATOMS
        // EXCEEDS DIMENSION" the first bar is at 10, giving "global.ini", and the next search
        // starts at 11. There find() returns npos, min() turns it into the length, the rest is the
        // second piece, and from moves past the end to stop the loop.
        for (std::size_t from = 0; from <= named.size();) {
            const std::size_t bar = std::min(named.find('|', from), named.size());
            namesIt = namesIt || run.err.find(named.substr(from, bar - from)) != std::string::npos;
            from = bar + 1;
        }
        EXPECT_TRUE(namesIt) << "expected " << named << " in: " << run.err;
        if (!c.lineMention.empty()) {
            EXPECT_NE(run.err.find(c.lineMention), std::string::npos) << run.err;
        }
        // The closing line belongs to a finished run, so a run that reports an error must not have
        // printed it.
        EXPECT_EQ(run.out.find(lastLine), std::string::npos) << run.out;
        EXPECT_EQ(snapshot(dir.path(), false), before) << "a failed run changed the folder";
    } else if (c.expect == Expect::works) {
        EXPECT_EQ(run.status, 0) << run.err;
        if (c.warning.empty()) {
            EXPECT_EQ(run.err, "");
        } else {
            EXPECT_NE(run.err.find(c.warning), std::string::npos) << run.err;
        }
        EXPECT_TRUE(run.out.ends_with(lastLine)) << run.out;
        if (!c.outContains.empty()) {
            EXPECT_NE(run.out.find(c.outContains), std::string::npos) << run.out;
        }
        if (c.probesStarted >= 0) {
            EXPECT_EQ(countOf(run.out, " STARTED.\n"), c.probesStarted) << run.out;
        }
    } else {
        // compareWith wins when it is set; otherwise the case is measured against its own base
        // without the edit.
        const Outcome& expected = baseline(c.compareWith.value_or(c.base));
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(run.out, expected.run.out);
        EXPECT_EQ(snapshot(dir.path(), true), expected.results);
    }
    if (c.change == Change::unreadable) fs::permissions(target, fs::perms::owner_all);
}

// One row per settings file, from which settingsCases() derives the whole family of edits. The
// wrong value goes in a line that expects another type, and the error must mention that line.
struct SettingsFile {
    const char* file;
    Base base;
    int wrongLine;           // a line whose value gets the wrong type
    const char* wrongValue;
};

// Holds things that would read as values or separators, so a reader that looks past the first
// value of a line would give itself away by a changed result.
const std::string comment = "   ! a comment, with / separators and 1.5 T F";
const std::string longComment = " " + std::string(100000, 'x');
// 1 << 20 is 1048576 digits, far beyond any integer type. The same text also serves as an overlong
// file name.
const std::string manyDigits(1 << 20, '7');
// The literal is split before the e because a hex escape takes in as many hex digits as follow,
// and e is one of them. The bytes ff and fe do not occur in valid UTF-8, so the reader must cope
// with comments that are in no proper encoding.
const std::string foreignComment = "  Gr\xc3\xb6\xc3\x9f" "e \xe2\x82\xac \xff\xfe\x80 ok";

std::vector<Case> settingsCases() {
    const SettingsFile files[] = {
        {"global.ini", Base::plain, 2, "seven"},   {"hamilton.ini", Base::plain, 5, "maybe"},
        {"triatom.ini", Base::plain, 2, "one"},    {"extfield.ini", Base::field, 2, "strong"},
        {"pes.ini", Base::plain, 3, "yes"},        {"gradmtd.ini", Base::plain, 5, "small"},
        {"path.ini", Base::plain, 2, "many"},      {"darudiv.ini", Base::plain, 7, "half"},
    };
    std::vector<Case> cases;
    for (const SettingsFile& f : files) {
        std::string stem = f.file;
        stem = stem.substr(0, stem.find('.'));
        // This affects only a file that cannot be opened. Once gradmtd.ini opens, its empty,
        // shortened and mistyped forms must stop the run like those of the other files.
        const bool optional = stem == "gradmtd";   // built-in values when it cannot be opened
        // Names are built from the file's stem, for example "pes_missing", which keeps the same
        // edit apart across the eight files.
        auto add = [&](const std::string& what, Change change, Expect expect, int line = 0,
                       const std::string& text = "", const std::string& mention = "") {
            Case c;
            c.name = stem + "_" + what;
            c.base = f.base;
            c.file = f.file;
            c.change = change;
            c.line = line;
            c.text = text;
            c.expect = expect;
            c.lineMention = mention;
            // Within this function works is used only for a gradmtd.ini that cannot be opened, so
            // the notice about that file can be required for it here.
            if (expect == Expect::works) c.outContains = "File 'gradmtd.ini' not used!";
            cases.push_back(c);
        };
        const Expect unopened = optional ? Expect::works : Expect::stops;
        add("missing", Change::remove, unopened);
        add("folder", Change::folder, unopened);
        add("unreadable", Change::unreadable, unopened);
        add("empty", Change::empty, Expect::stops);
        add("too_few_lines", Change::dropLastLine, Expect::stops);
        add("wrong_type", Change::replaceLine, Expect::stops, f.wrongLine, f.wrongValue,
            "line " + std::to_string(f.wrongLine));
        add("comments", Change::appendToEachLine, Expect::sameAsBaseline, 0, comment);
        add("crlf", Change::crlf, Expect::sameAsBaseline);
        add("no_final_newline", Change::noFinalNewline, Expect::sameAsBaseline);
        add("long_comments", Change::appendToEachLine, Expect::sameAsBaseline, 0, longComment);
        add("megabyte_of_digits", Change::replaceLine, Expect::stops, 1, manyDigits, "line 1");
        add("non_ascii_comments", Change::appendToEachLine, Expect::sameAsBaseline, 0, foreignComment);
        add("non_ascii_value", Change::replaceLine, Expect::stops, 1, "\xc3\xa9", "line 1");
        add("byte_order_mark", Change::prependText, Expect::sameAsBaseline, 0, "\xef\xbb\xbf");
    }
    return cases;
}

// Builds a case on the plain base that replaces one line; probe counts, warnings and the like are
// set on the result afterwards.
Case lineCase(std::string name, const char* file, int line, std::string value, Expect expect,
              std::string mention = "") {
    Case c;
    c.name = std::move(name);
    c.base = Base::plain;
    c.file = file;
    c.change = Change::replaceLine;
    c.line = line;
    c.text = std::move(value);
    c.expect = expect;
    c.lineMention = std::move(mention);
    return c;
}

// Probes the edges of the integer settings: 2147483647 is the largest 32-bit int and 2147483648
// the first value beyond it. The huge capacities must give the baseline result within the
// address-space limit of runXe, so the program cannot reserve memory for the full capacity up
// front.
std::vector<Case> countCases() {
    std::vector<Case> cases = {
        lineCase("atoms_negative", "global.ini", 1, "-3", Expect::stops, "line 1"),
        lineCase("atoms_zero", "global.ini", 1, "0", Expect::stops, "line 1"),
        lineCase("atoms_beyond_int", "global.ini", 1, "2147483648", Expect::stops, "line 1"),
        lineCase("atoms_largest_int", "global.ini", 1, "2147483647", Expect::stops),
        lineCase("state_zero", "pes.ini", 1, "0", Expect::stops, "line 1"),
        lineCase("state_largest_int", "pes.ini", 1, "2147483647", Expect::stops, "line 1"),
        lineCase("probes_negative", "darudiv.ini", 2, "-5", Expect::works),
        lineCase("probes_beyond_int", "darudiv.ini", 2, "2147483648", Expect::stops, "line 2"),
        lineCase("probes_real", "darudiv.ini", 2, "1.5", Expect::stops, "line 2"),
        lineCase("capacity_largest_int", "darudiv.ini", 3, "2147483647", Expect::sameAsBaseline),
        lineCase("capacity_negative", "darudiv.ini", 3, "-1", Expect::works),
        lineCase("capacity_beyond_int", "darudiv.ini", 3, "2147483648", Expect::stops, "line 3"),
        lineCase("seed_negative", "darudiv.ini", 1, "-1", Expect::works),
        lineCase("source_megabyte_long", "darudiv.ini", 6, manyDigits, Expect::sameAsBaseline),
        lineCase("path_capacity_largest_int", "path.ini", 2, "2147483647", Expect::sameAsBaseline),
        lineCase("path_capacity_negative", "path.ini", 2, "-5", Expect::sameAsBaseline),
        lineCase("path_capacity_beyond_int", "path.ini", 2, "2147483648", Expect::stops, "line 2"),
    };
    // The extra expectations are attached by name. Renaming a case above without changing it here
    // would quietly drop them, and the probe count, for one, would go unchecked.
    for (Case& c : cases) {
        if (c.name == "atoms_largest_int") {
            c.named = "global.ini|NUMBER OF ATOMS EXCEEDS DIMENSION";
            c.errorLines = 2;   // the program's own stop line, then which line of which file
        }
        if (c.name == "probes_negative") c.probesStarted = 0;
        if (c.name == "capacity_negative") {
            c.outContains = "CATALOG FULL";
            c.warning = "darudiv.ini";
        }
    }
    return cases;
}

// The two input layouts: a catalog for start mode 1 and a stored minimum for start mode 2.
std::vector<Case> layoutCases() {
    std::vector<Case> cases;
    // Returns a reference to the stored case so that a call can set one more field on it. Use it
    // within the same statement: the next add may move the vector's elements.
    auto add = [&](const std::string& name, Base base, Change change, Expect expect, int line = 0,
                   const std::string& text = "", const std::string& mention = "") -> Case& {
        Case c;
        c.name = name;
        c.base = base;
        c.file = base == Base::restart ? "OLD.TXT" : "REF.TXT";
        c.change = change;
        c.line = line;
        c.text = text;
        c.expect = expect;
        c.lineMention = mention;
        cases.push_back(c);
        return cases.back();
    };
    // An earlier catalog that cannot be opened is no error: the run is a fresh search.
    add("catalog_missing", Base::restart, Change::remove, Expect::sameAsBaseline).compareWith = Base::plain;
    add("catalog_folder", Base::restart, Change::folder, Expect::sameAsBaseline).compareWith = Base::plain;
    add("catalog_unreadable", Base::restart, Change::unreadable, Expect::sameAsBaseline).compareWith =
        Base::plain;
    add("catalog_empty", Base::restart, Change::empty, Expect::stops);
    add("catalog_header_only", Base::restart, Change::keepLines, Expect::stops, 3);
    add("catalog_cut_after_entry_line", Base::restart, Change::keepLines, Expect::stops, 6);
    add("catalog_count_word", Base::restart, Change::replaceLine, Expect::stops, 4, "many", "line 4");
    add("catalog_count_beyond_int", Base::restart, Change::replaceLine, Expect::stops, 4, "2147483648",
        "line 4");
    add("catalog_count_megabyte", Base::restart, Change::replaceLine, Expect::stops, 4, manyDigits, "line 4");
    // 9 is below the capacity of 10 in restartDarudiv, so it is the missing entries that must stop
    // the run. The next case exceeds the capacity instead, and the one after raises the capacity
    // to the same number, so that neither a capacity check nor a huge allocation can take the
    // place of reading the entries.
    add("catalog_count_above_entries", Base::restart, Change::replaceLine, Expect::stops, 4, "        9");
    add("catalog_count_above_capacity", Base::restart, Change::replaceLine, Expect::stops, 4, " 2147483647");
    add("catalog_count_huge_with_huge_capacity", Base::restart, Change::replaceLine, Expect::stops, 4,
        " 2147483647")
        .darudiv = darudivWith(restartDarudiv, 3, "2147483647");
    // A negative count stands for a catalog without entries, so the run must equal a fresh plain
    // search.
    add("catalog_count_negative", Base::restart, Change::replaceLine, Expect::sameAsBaseline, 4, "  -1  0")
        .compareWith = Base::plain;
    add("catalog_entry_without_parenthesis", Base::restart, Change::replaceLine, Expect::stops, 6,
        "  1. MINIMUM FOUND 3 TIMES", "line 6");
    add("catalog_energy_word", Base::restart, Change::replaceLine, Expect::stops, 8, " low 1.0 2.0 3.0",
        "line 8");
    add("catalog_short_coordinate_block", Base::restart, Change::dropLastLine, Expect::works);
    add("catalog_crlf", Base::restart, Change::crlf, Expect::sameAsBaseline);
    add("catalog_no_final_newline", Base::restart, Change::noFinalNewline, Expect::sameAsBaseline);
    add("catalog_comments", Base::restart, Change::appendToEachLine, Expect::sameAsBaseline, 0, comment);
    add("catalog_long_comments", Base::restart, Change::appendToEachLine, Expect::sameAsBaseline, 0,
        longComment);
    add("catalog_non_ascii_comments", Base::restart, Change::appendToEachLine, Expect::sameAsBaseline, 0,
        foreignComment);
    add("catalog_byte_order_mark", Base::restart, Change::prependText, Expect::sameAsBaseline, 0,
        "\xef\xbb\xbf");
    // The catalog stays as it is and only the capacity in darudiv.ini grows, which must not change
    // the result.
    add("catalog_capacity_largest_int", Base::restart, Change::none, Expect::sameAsBaseline).darudiv =
        darudivWith(restartDarudiv, 3, "2147483647");

    add("minimum_missing", Base::reference, Change::remove, Expect::stops);
    add("minimum_folder", Base::reference, Change::folder, Expect::stops);
    add("minimum_unreadable", Base::reference, Change::unreadable, Expect::stops);
    add("minimum_empty", Base::reference, Change::empty, Expect::stops);
    add("minimum_headers_only", Base::reference, Change::keepLines, Expect::stops, 2);
    add("minimum_energy_word", Base::reference, Change::replaceLine, Expect::stops, 3, " low 1.0 2.0 3.0",
        "line 3");
    add("minimum_energy_megabyte", Base::reference, Change::replaceLine, Expect::stops, 3, manyDigits,
        "line 3");
    // Six lines come before the coordinates and the cluster has four atoms with one line each, so
    // ten lines hold everything up to the Hessian. The next case keeps nine and so loses the last
    // atom's line.
    add("minimum_without_hessian", Base::reference, Change::keepLines, Expect::sameAsBaseline, 6 + 4);
    add("minimum_short_coordinate_block", Base::reference, Change::keepLines, Expect::works, 6 + 3);
    add("minimum_crlf", Base::reference, Change::crlf, Expect::sameAsBaseline);
    add("minimum_no_final_newline", Base::reference, Change::noFinalNewline, Expect::sameAsBaseline);
    add("minimum_comments", Base::reference, Change::appendToEachLine, Expect::sameAsBaseline, 0, comment);
    add("minimum_long_comments", Base::reference, Change::appendToEachLine, Expect::sameAsBaseline, 0,
        longComment);
    add("minimum_non_ascii_comments", Base::reference, Change::appendToEachLine, Expect::sameAsBaseline, 0,
        foreignComment);
    add("minimum_byte_order_mark", Base::reference, Change::prependText, Expect::sameAsBaseline, 0,
        "\xef\xbb\xbf");
    return cases;
}

std::vector<Case> allCases() {
    std::vector<Case> cases = settingsCases();
    for (const auto& more : {countCases(), layoutCases()}) cases.insert(cases.end(), more.begin(), more.end());
    return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names and refuses duplicates,
// so new cases must keep to that.
INSTANTIATE_TEST_SUITE_P(RobustFiles, RobustInput, ::testing::ValuesIn(allCases()),
                         [](const ::testing::TestParamInfo<Case>& param) { return param.param.name; });

// Every settings file in Windows line endings at once gives the same bytes as the original.
TEST(RobustLineEndings, AllFilesInCrlfGiveIdenticalResults) {
    Snapshot results[2];
    std::string outputs[2];
    // Round 0 runs the files as written and round 1 converts them first. The conversion happens
    // before the run, when the folder holds nothing but settings.
    for (int crlf = 0; crlf < 2; ++crlf) {
        SettingsDir dir;
        dir.writeDefaults(4);
        dir.write("hamilton.ini", "F\nF\nT\nF\nT\n");
        dir.write("extfield.ini", "1\n1.0E+03\n");
        dir.write("darudiv.ini", "777\n4\n10\nT\n0\nMINIMA.TXT\n0.5\n");
        if (crlf) {
            for (const auto& entry : fs::directory_iterator(dir.path())) {
                std::string text = slurp(entry.path());
                std::string converted;
                // Both arms are made strings because the conditional operator needs one common
                // type.
                for (char ch : text) converted += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
                dir.write(entry.path().filename().string(), converted);
            }
        }
        const ProgramResult run = runXe(dir.path());
        ASSERT_EQ(run.status, 0) << run.err;
        outputs[crlf] = run.out;
        results[crlf] = snapshot(dir.path(), true);
    }
    EXPECT_EQ(outputs[1], outputs[0]);
    EXPECT_EQ(results[1], results[0]);
}

// Without gradmtd.ini the run says so once and uses the single-precision defaults widened to
// double, exactly as a file holding those values would.
TEST(RobustGradientSettings, MissingFileMeansTheWidenedDefaults) {
    SettingsDir written;
    written.writeDefaults(4);
    // The values are written as doubles with enough digits to be exact: 0.128 held in single
    // precision and widened becomes 0.12800000607967377. Writing plain 0.128 would give a
    // different double and could change the last bits of the results.
    written.write("gradmtd.ini", "1\nF\n0.12800000607967377\n0.0005000000237487257\n4.999999873689376e-05\n");
    const ProgramResult withFile = runXe(written.path());
    ASSERT_EQ(withFile.status, 0) << withFile.err;

    SettingsDir missing;
    missing.writeDefaults(4);
    missing.remove("gradmtd.ini");
    const ProgramResult without = runXe(missing.path());
    ASSERT_EQ(without.status, 0) << without.err;
    const std::size_t firstEnd = without.out.find('\n');
    ASSERT_NE(firstEnd, std::string::npos);
    EXPECT_NE(without.out.substr(0, firstEnd).find("File 'gradmtd.ini' not used!"), std::string::npos);
    // Everything after the first line must match the run with the file, which also shows that the
    // notice is printed just once.
    EXPECT_EQ(without.out.substr(firstEnd + 1), withFile.out);
    EXPECT_EQ(snapshot(missing.path(), true), snapshot(written.path(), true));
}

}  // namespace
}  // namespace clusmin
