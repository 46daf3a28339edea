#include "catalog/read_catalog.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cstddef>
#include <istream>
#include <string>
#include <string_view>

#include "catalog/result_files.h"
#include "io/run_stop.h"
#include "io/token_parser.h"

namespace clusmin {
namespace {

constexpr std::size_t entryLineLength = 80;

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// The values of a list-directed line: blank- or comma-separated, a slash ends the list.
// Returns how many tokens were stored (at most tokens.size()).
template <std::size_t Count>
std::size_t splitValues(std::string_view line, std::array<std::string_view, Count>& tokens) {
    std::size_t found = 0;
    std::size_t pos = 0;
    while (found < Count) {
        while (pos < line.size() && isSeparator(line[pos])) ++pos;
        if (pos == line.size() || line[pos] == '/') break;
        const std::size_t start = pos;
        while (pos < line.size() && !isSeparator(line[pos]) && line[pos] != '/') ++pos;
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
    if (in.in->peek() == std::istream::traits_type::eof()) return false;
    const std::string line = readLine(in, std::string::npos);
    std::array<std::string_view, 3> tokens;
    if (splitValues(line, tokens) < 3) return false;
    for (std::size_t c = 0; c < 3; ++c) {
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
    if (splitValues(std::string_view(line).substr(open + 1), tokens) < 2 || parseIntToken(tokens[1], finds) != TokenStatus::ok) {
        stopOnEntryLine(in, "a find count after the word that follows \"(\"", line);
    }
    return finds;
}

}  // namespace

void readMinimumBody(FreeFormReader& in, MINIMUM_TYPE& record, bool withTitle, int atomCount) {
    assert(atomCount <= NN);
    if (withTitle) skipLine(in);
    skipLine(in);
    std::array<double, 4> energyAndMoments{};
    readReals(in, energyAndMoments.data(), 4);
    record.E0 = energyAndMoments[0] / hartreeInEv;
    record.Jxx = energyAndMoments[1];
    record.Jyy = energyAndMoments[2];
    record.Jzz = energyAndMoments[3];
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

bool catalogCluster(std::string_view title, std::string& symbol, int& atomCount) {
    const std::size_t at = title.find("ENERGY FOR ");
    if (at == std::string_view::npos) return false;
    const std::size_t symbolAt = at + 11;
    const std::size_t plus = title.find('+', symbolAt);
    if (plus == std::string_view::npos || plus < symbolAt + 3) return false;
    std::string_view count = title.substr(symbolAt + 2, plus - symbolAt - 2);
    while (!count.empty() && count.front() == ' ') count.remove_prefix(1);
    if (parseIntToken(count, atomCount) != TokenStatus::ok) return false;
    symbol = std::string(title.substr(symbolAt, 2));
    return true;
}

int readCatalog(FreeFormReader& in, int atomCount, int capacity, std::vector<MINIMUM_TYPE>& records,
                std::vector<int>& findCounts) {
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
        if (records.size() < entries) records.resize(entries);
        if (findCounts.size() < entries) findCounts.resize(entries, 0);
        skipLine(in);
        const std::string line = readLine(in, entryLineLength);
        findCounts[k - 1] = entryFindCount(in, line);
        readMinimumBody(in, records[k - 1], false, atomCount);
    }
    return count;
}

}  // namespace clusmin
