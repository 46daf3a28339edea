/*
 * Reads result files back into records, in two ways. readCatalog and readMinimumBody go through a
 * FreeFormReader line by line and accept a coordinate block that breaks off. readCatalogFile and
 * readMinimumFile load the whole file as lines and stop the run when a value or count they check
 * does not fit. The strict pair shares readBodyLines, which returns the line that ended the atom
 * table, so the caller carries on from there. Energies are in eV in the files and are converted to
 * hartree for the record.
 */
#include "catalog/read_catalog.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <istream>
#include <string>
#include <string_view>

#include "catalog/result_files.h"
#include "io/run_stop.h"
#include "io/token_parser.h"
#include "units/units.h"

namespace clusmin {
namespace {

constexpr std::size_t entryLineLength = 80;

// A comma counts just like a blank, so "1,,2" gives two values and no empty one between them.
bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The values of a list-directed line: blank- or comma-separated, a slash ends the list.
// Returns how many tokens were stored (at most tokens.size()).
template <std::size_t Count>
std::size_t splitValues(std::string_view line, std::array<std::string_view, Count>& tokens) {
    // The line "1.5, 2 / 3" gives the two tokens "1.5" and "2". Reading stops once the array is
    // full, so a result equal to Count means at least that many values, not exactly that many.
    std::size_t found = 0;
    std::size_t pos = 0;
    while (found < Count) {
        while (pos < line.size() && isSeparator(line[pos])) ++pos;
        if (pos == line.size() || line[pos] == '/') break;
        const std::size_t start = pos;
        while (pos < line.size() && !isSeparator(line[pos]) && line[pos] != '/') ++pos;
        // The tokens are views into the caller's text, which must outlive them.
        tokens[found++] = line.substr(start, pos - start);
    }
    return found;
}

[[noreturn]] void stopOnEntryLine(const FreeFormReader& in, const std::string& expected,
                                  const std::string& line) {
    stopRun(in.fileName + ", line " + std::to_string(in.lineNumber) + ": expected " + expected + ", found \"" +
            std::string(withoutTrailingBlanks(line)) + "\"");
}

// Three reals from the next line alone, so that a short line fails this atom only.
// Returns false at end of file or when the line does not start with three reals.
bool readCoordinateLine(FreeFormReader& in, std::array<double, 3>& xyz) {
    assert(in.in != nullptr);
    // Looking ahead turns the end of the file into a plain false, before readLine is asked for a
    // line.
    if (in.in->peek() == std::istream::traits_type::eof()) return false;
    const std::string line = readLine(in, std::string::npos);
    std::array<std::string_view, 3> tokens;
    if (splitValues(line, tokens) < 3) return false;
    for (std::size_t c = 0; c < 3; ++c) {
        // On failure xyz may already hold the first one or two values, so the caller passes a
        // scratch array and copies it into the record only after success.
        if (parseRealToken(tokens[c], xyz[c]) != TokenStatus::ok) return false;
    }
    return true;
}

// The find count of an entry line: the integer after the first word that follows the first "(".
int entryFindCount(const FreeFormReader& in, const std::string& line) {
    const std::size_t open = line.find('(');
    if (open == std::string::npos) stopOnEntryLine(in, "an entry line with \"(\"", line);
    std::array<std::string_view, 2> tokens;
    int finds = 0;
    // In "  1. MINIMUM (FOUND   12 -TIMES):" the tokens after the parenthesis are "FOUND" and
    // "12", and the second is the count.
    if (splitValues(std::string_view(line).substr(open + 1), tokens) < 2 || parseIntToken(tokens[1], finds) != TokenStatus::ok) {
        stopOnEntryLine(in, "a find count after the word that follows \"(\"", line);
    }
    return finds;
}


// The strict reader works on the whole file as lines, so every message can name its line.
struct TextLines {
    std::string name;
    std::vector<std::string> lines;   // line k at [k - 1], CR removed
};

TextLines readLines(const std::filesystem::path& file, const std::string& name) {
    std::ifstream in(file);
    if (!in) stopRun(name + ": cannot open file");
    TextLines text{name, {}};
    for (std::string line; std::getline(in, line);) {
        // std::getline removes only the line feed. A CR left by a CRLF line end is no separator
        // here and would stick to the last token.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        text.lines.push_back(std::move(line));
    }
    return text;
}

// Line numbers count from 1, as in TextLines, where line k is at index k - 1.
[[noreturn]] void stopAtLine(const TextLines& text, std::size_t lineNumber, const std::string& what) {
    stopRun(text.name + ", line " + std::to_string(lineNumber) + ": " + what);
}

// Accepts one leading sign and ignores case, so "-Inf" and "NaN" both match. finiteReal uses this
// to report such a token as not finite instead of as no number.
bool namesNonFinite(std::string_view token) {
    if (!token.empty() && (token.front() == '+' || token.front() == '-')) token.remove_prefix(1);
    std::string lower;
    for (char c : token) lower += char(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower == "nan" || lower == "inf" || lower == "infinity";
}

// Tests the form only: a non-finite name or a number out of range still passes, so that finiteReal
// can later name the very token in its message.
bool isRealToken(std::string_view token) {
    double value = 0.0;
    return namesNonFinite(token) || parseRealToken(token, value) != TokenStatus::malformed;
}

// A finite real, or a stop naming the line and the token.
double finiteReal(const TextLines& text, std::size_t lineNumber, std::string_view token) {
    double value = 0.0;
    const TokenStatus status = namesNonFinite(token) ? TokenStatus::outOfRange : parseRealToken(token, value);
    if (status == TokenStatus::malformed) stopAtLine(text, lineNumber, "expected a real, found \"" + std::string(token) + "\"");
    if (status != TokenStatus::ok || !std::isfinite(value)) {
        stopAtLine(text, lineNumber, "expected a finite real, found \"" + std::string(token) + "\"");
    }
    return value;
}

// Unlike isSeparator this does not pass over commas, so a comma inside an entry line makes the
// match fail.
std::size_t skipBlanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    return pos;
}

// pos moves only on a match. It must not exceed line.size(), or substr throws.
bool takeWord(std::string_view line, std::size_t& pos, std::string_view word) {
    if (line.substr(pos, word.size()) != word) return false;
    pos += word.size();
    return true;
}

// Takes an optional minus sign and digits, no plus sign. pos moves past them even when the result
// is false, which parseEntryLine tolerates because it gives up on the first failure.
bool takeInt(std::string_view line, std::size_t& pos, int& value) {
    const std::size_t start = pos;
    if (pos < line.size() && line[pos] == '-') ++pos;
    const std::size_t digits = pos;
    while (pos < line.size() && line[pos] >= '0' && line[pos] <= '9') ++pos;
    return pos > digits && parseIntToken(line.substr(start, pos - start), value) == TokenStatus::ok;
}

// "  k. MINIMUM (FOUND n -TIMES):", n as wide as it needs ("(FOUND12345").
bool parseEntryLine(std::string_view line, int& number, int& finds) {
    std::size_t pos = skipBlanks(line, 0);
    if (!takeInt(line, pos, number) || !takeWord(line, pos, ".")) return false;
    pos = skipBlanks(line, pos);
    if (!takeWord(line, pos, "MINIMUM")) return false;
    pos = skipBlanks(line, pos);
    if (!takeWord(line, pos, "(")) return false;
    pos = skipBlanks(line, pos);
    if (!takeWord(line, pos, "FOUND")) return false;
    pos = skipBlanks(line, pos);
    // Blanks before the count are optional, which is how "(FOUND12345" is accepted. Text after the
    // count is not looked at. On false, number and finds may already have been set.
    return takeInt(line, pos, finds);
}

// The body whose energy header is line `at` (1-based): E0 and the moments on the next line,
// then the configuration table after "MINIMAL CONFIGURATION" and its column header, one
// atom a line of X Y Z Q[%], up to the first line of fewer values. Returns the number of the
// line that ended the table.
std::size_t readBodyLines(const TextLines& text, std::size_t at, CatalogEntry& entry, int& atomsRead) {
    const std::vector<std::string>& lines = text.lines;
    std::array<std::string_view, 4> tokens;
    const std::size_t valueLine = at + 1;
    // Both conditions must hold before conversion: four tokens present and all of them numeric in
    // form. A missing line or text in the place of a number gets the message below; a non-finite
    // value gets the one from finiteReal.
    const bool complete = valueLine <= lines.size() && splitValues(lines[valueLine - 1], tokens) == 4 &&
                          std::all_of(tokens.begin(), tokens.end(), isRealToken);
    if (!complete) stopAtLine(text, valueLine, "expected E0 and three moments");
    std::array<double, 4> values{};
    for (std::size_t c = 0; c < 4; ++c) values[c] = finiteReal(text, valueLine, tokens[c]);
    // The printed eV value is kept beside the converted one, so it stays available without a
    // conversion there and back.
    entry.energyEv = values[0];
    entry.record.E0 = values[0] / hartreeInEv;
    entry.record.Jxx = values[1];
    entry.record.Jyy = values[2];
    entry.record.Jzz = values[3];
    std::size_t k = valueLine + 1;
    while (k <= lines.size() && lines[k - 1].find("MINIMAL CONFIGURATION") == std::string::npos) ++k;
    // k stands on the "MINIMAL CONFIGURATION" line, so two steps lead to the first atom.
    k += 2;   // past the column header
    atomsRead = 0;
    for (; k <= lines.size(); ++k) {
        // Only the number of tokens ends the table, normally at the blank line the writer puts
        // after it. A line with four tokens that are not numbers stops the run in finiteReal
        // instead.
        if (splitValues(lines[k - 1], tokens) < 4) break;
        std::array<double, 4> row{};
        for (std::size_t c = 0; c < 4; ++c) row[c] = finiteReal(text, k, tokens[c]);
        // Atoms beyond the array are counted but not stored, so the caller can report the real
        // number without a write past NN.
        if (atomsRead < NN) {
            const auto a = std::size_t(atomsRead);
            entry.record.X[a] = row[0];
            entry.record.Y[a] = row[1];
            entry.record.Z[a] = row[2];
            // The file holds percent and the record a fraction: 25 becomes 0.25.
            entry.record.Q[a] = row[3] / 100.0;
        }
        ++atomsRead;
    }
    if (atomsRead == 0) stopAtLine(text, k, "expected the coordinates of the minimum");
    return k;
}

const std::string entryLineForm = "an entry line \"k. MINIMUM (FOUND n -TIMES):\"";

}  // namespace

void readMinimumBody(FreeFormReader& in, MINIMUM_TYPE& record, bool withTitle, int atomCount) {
    // The atom arrays hold NN entries, and the loop below writes up to index atomCount - 1.
    assert(atomCount <= NN);
    if (withTitle) skipLine(in);
    // The column header "E0(eV) Jxx Jyy Jzz"; the optional title comes before it.
    skipLine(in);
    std::array<double, 4> energyAndMoments{};
    readReals(in, energyAndMoments.data(), 4);
    record.E0 = energyAndMoments[0] / hartreeInEv;
    record.Jxx = energyAndMoments[1];
    record.Jyy = energyAndMoments[2];
    record.Jzz = energyAndMoments[3];
    // Three lines lie between the moments and the atoms in the layout of writeMinimumBody: a blank
    // one, the table title and the column header.
    skipLine(in);
    skipLine(in);
    skipLine(in);
    for (int i = 1; i <= atomCount; ++i) {
        std::array<double, 3> xyz{};
        if (!readCoordinateLine(in, xyz)) return;
        record.X[i - 1] = xyz[0];
        record.Y[i - 1] = xyz[1];
        record.Z[i - 1] = xyz[2];
    }
}

int readCatalog(FreeFormReader& in, int atomCount, int capacity, std::vector<MINIMUM_TYPE>& records,
                std::vector<int>& findCounts) {
    // Title, rule and column names come before the line with the count. Only the first number on
    // that line is used; the sum of finds after it is not.
    skipLine(in);
    skipLine(in);
    skipLine(in);
    const int count = readInt(in);
    if (count <= 0) return 0;
    if (count > capacity) {
        stopRun(in.fileName + ": the catalog holds " + std::to_string(count) + " minima but darudiv.ini allows only " +
                std::to_string(capacity));
    }
    for (int k = 1; k <= count; ++k) {
        // Grown entry by entry: under a generous capacity, a damaged count must not claim memory
        // for entries the file does not hold.
        const auto entries = static_cast<std::size_t>(k);
        // The vectors only grow. If they were longer before, the surplus entries stay, so the
        // caller must go by the returned count. Reused records also keep their old Q and HESS.
        if (records.size() < entries) records.resize(entries);
        if (findCounts.size() < entries) findCounts.resize(entries, 0);
        // The blank line that the writer puts before each entry.
        skipLine(in);
        const std::string line = readLine(in, entryLineLength);
        findCounts[k - 1] = entryFindCount(in, line);
        readMinimumBody(in, records[k - 1], false, atomCount);
    }
    return count;
}

// In "ENERGY FOR Xe 4+ DIM + SO" the symbol starts 11 characters after the match and takes two, "
// 4" lies between it and the first plus sign, and the model starts two characters after that sign.
// The plus inside the model does no harm, as the search takes the first one. title is changed only
// on success.
bool parseCatalogTitle(std::string_view line, CatalogTitle& title) {
    const std::size_t at = line.find("ENERGY FOR ");
    if (at == std::string_view::npos) return false;
    const std::size_t symbolAt = at + 11;
    const std::size_t plus = line.find('+', symbolAt);
    // At least one character must remain for the count between the two-character symbol and the
    // plus sign.
    if (plus == std::string_view::npos || plus < symbolAt + 3) return false;
    std::string_view count = line.substr(symbolAt + 2, plus - symbolAt - 2);
    while (!count.empty() && count.front() == ' ') count.remove_prefix(1);
    int atomCount = 0;
    if (parseIntToken(count, atomCount) != TokenStatus::ok) return false;
    title.symbol = std::string(line.substr(symbolAt, 2));
    title.atomCount = atomCount;
    // With an empty model and its trailing blanks removed, the title ends at the plus sign. plus +
    // 2 then lies past the end, where substr would throw.
    title.model = plus + 2 <= line.size() ? std::string(withoutTrailingBlanks(line.substr(plus + 2))) : std::string();
    return true;
}

CatalogFile readCatalogFile(const std::filesystem::path& file, const std::string& name) {
    const TextLines text = readLines(file, name);
    const std::vector<std::string>& lines = text.lines;
    CatalogFile catalog;
    catalog.title = lines.empty() ? std::string() : std::string(withoutTrailingBlanks(lines[0]));
    if (!parseCatalogTitle(catalog.title, catalog.cluster)) {
        stopAtLine(text, 1, "expected a catalog title \"... ENERGY FOR Xe 4+ ...\", found \"" + catalog.title + "\"");
    }
    const int n = catalog.cluster.atomCount;
    // Checked before any entry is read, because the atom arrays hold NN entries and
    // parseCatalogTitle does not limit the number.
    if (n < 1 || n > NN) {
        stopAtLine(text, 1, "expected a cluster size from 1 to " + std::to_string(NN) + " before \"+\", found " +
                                std::to_string(n));
    }
    std::array<std::string_view, 1> first;
    int count = 0;
    if (lines.size() < 4 || splitValues(lines[3], first) < 1 || parseIntToken(first[0], count) != TokenStatus::ok) {
        stopAtLine(text, 4, "expected the number of minima, found \"" +
                                (lines.size() < 4 ? std::string() : std::string(withoutTrailingBlanks(lines[3]))) + "\"");
    }
    if (count < 0) stopAtLine(text, 4, "expected the number of minima, found " + std::to_string(count));
    std::size_t k = 5;
    while (int(catalog.entries.size()) < count) {
        while (k <= lines.size() && withoutTrailingBlanks(lines[k - 1]).empty()) ++k;
        if (k > lines.size()) {
            stopAtLine(text, 4, "expected " + std::to_string(count) + " minima, found " +
                                    std::to_string(catalog.entries.size()));
        }
        // The reference stays valid for the whole round, since the vector grows again only in the
        // next one.
        CatalogEntry& entry = catalog.entries.emplace_back();
        if (!parseEntryLine(lines[k - 1], entry.number, entry.finds)) {
            stopAtLine(text, k, "expected " + entryLineForm + ", found \"" +
                                    std::string(withoutTrailingBlanks(lines[k - 1])) + "\"");
        }
        int atoms = 0;
        // The energy header is the line right after the entry line.
        k = readBodyLines(text, k + 1, entry, atoms);
        if (atoms != n) {
            stopRun(name + ": minimum " + std::to_string(entry.number) + " has " + std::to_string(atoms) +
                    " atoms, the title says " + std::to_string(n));
        }
    }
    // An entry past the count would be dropped without a word.
    for (; k <= lines.size(); ++k) {
        // Only a line in the form of an entry line stops the run here; other trailing text is
        // passed over.
        int number = 0, finds = 0;
        if (parseEntryLine(lines[k - 1], number, finds)) {
            stopAtLine(text, k, "an entry after the " + std::to_string(count) + " minima that line 4 announces");
        }
    }
    return catalog;
}

CatalogEntry readMinimumFile(const std::filesystem::path& file, const std::string& name, int atomCount) {
    assert(atomCount >= 1 && atomCount <= NN);
    const TextLines text = readLines(file, name);
    const std::vector<std::string>& lines = text.lines;
    CatalogEntry entry;
    int atoms = 0;
    std::size_t k = readBodyLines(text, 2, entry, atoms);
    if (atoms != atomCount) {
        stopRun(name + ": holds " + std::to_string(atoms) + " atoms, the catalog " + std::to_string(atomCount));
    }
    while (k <= lines.size() && lines[k - 1].find("EIGENVALUES OF HESSIAN") == std::string::npos) ++k;
    if (k > lines.size()) stopRun(name + ": no EIGENVALUES OF HESSIAN block");
    int values = 0;
    std::array<std::string_view, 2> tokens;
    // Two steps pass the block title and its rule. Each row is an index and a value; the index is
    // not used, and the first line with fewer than two tokens ends the block.
    for (k += 2; k <= lines.size() && splitValues(lines[k - 1], tokens) == 2; ++k) {
        const double value = finiteReal(text, k, tokens[1]);
        // Surplus values are counted but not stored, so the check below can report their number.
        if (values < 3 * NN) entry.record.HESS[std::size_t(values)] = value;
        ++values;
    }
    // Three per atom: 4 atoms need 12 values.
    if (values != 3 * atomCount) {
        stopRun(name + ": expected " + std::to_string(3 * atomCount) + " Hessian eigenvalues, found " +
                std::to_string(values));
    }
    return entry;
}

}  // namespace clusmin
