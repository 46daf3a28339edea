/*
 * Takes whole lines from a stream and converts the leading text of each into a typed value, or
 * fills an array of reals from as many lines as that needs. Lines are fetched through nextLine,
 * which advances lineNumber, so messages can name the place. Tokens are then cut at separators and
 * handed to a parser whose status selects the message that stops the run. The current line lives
 * in a local string of each read, so what a read leaves unused is dropped and the next one starts
 * on a fresh line.
 */
#include "io/free_form_reader.h"

#include "io/run_stop.h"
#include "io/token_parser.h"

#include <fstream>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

namespace clusmin {

namespace {

// A found text longer than this is shortened in messages.
constexpr std::size_t maxShownLength = 60;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool isSeparator(char c) { return isBlank(c) || c == ',' || c == '/'; }

bool isBlankLine(std::string_view line) {
    for (char c : line)
        if (!isBlank(c)) return false;
    return true;
}

// The next line with a trailing CR removed; false at end of file.
bool nextLine(FreeFormReader& reader, std::string& line) {
    // A reader without a stream acts as one at end of file. A failed read leaves lineNumber at the
    // last line actually taken.
    if (reader.in == nullptr || !std::getline(*reader.in, line)) return false;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Some editors start a UTF-8 file with a byte-order mark.
    if (reader.lineNumber == 0 && line.starts_with("\xEF\xBB\xBF")) line.erase(0, 3);
    // This has to follow the byte-order-mark test, which recognizes the first line by a count that
    // is still 0.
    ++reader.lineNumber;
    return true;
}

// On success the line holds at least one non-blank character, which readText relies on when it
// indexes the line after skipping blanks.
bool nextNonBlankLine(FreeFormReader& reader, std::string& line) {
    while (nextLine(reader, line))
        if (!isBlankLine(line)) return true;
    return false;
}

std::string shown(std::string_view text) {
    if (text.size() <= maxShownLength) return std::string(text);
    return std::string(text.substr(0, maxShownLength)) + "...";
}

[[noreturn]] void stopMissing(const FreeFormReader& reader, const char* expected) {
    stopRun(reader.fileName + ": missing value (expected " + expected + ") after line " +
            std::to_string(reader.lineNumber));
}

[[noreturn]] void stopMissingLine(const FreeFormReader& reader) {
    stopRun(reader.fileName + ": missing line after line " + std::to_string(reader.lineNumber));
}

[[noreturn]] void stopWrongValue(const FreeFormReader& reader, const char* expected, std::string_view found) {
    stopRun(reader.fileName + ", line " + std::to_string(reader.lineNumber) + ": expected " + expected +
            ", found \"" + shown(found) + "\"");
}

[[noreturn]] void stopOutOfRange(const FreeFormReader& reader, const char* expected, std::string_view found) {
    stopRun(reader.fileName + ", line " + std::to_string(reader.lineNumber) + ": out of range for " + expected +
            ", found \"" + shown(found) + "\"");
}

std::size_t skipBlanks(std::string_view line, std::size_t pos) {
    while (pos < line.size() && isBlank(line[pos])) ++pos;
    // Equals line.size() when only blanks remain, which parseReals uses as its end-of-line test.
    return pos;
}

// The unquoted value starting at pos: up to a blank, comma, slash or the line end.
std::string_view tokenAt(std::string_view line, std::size_t pos) {
    std::size_t end = pos;
    while (end < line.size() && !isSeparator(line[end])) ++end;
    // Empty when pos is at a separator or the line end; the parsers answer an empty token with
    // malformed.
    return line.substr(pos, end - pos);
}

// What to show for a value that is empty because the line holds a separator first.
std::string_view foundAt(std::string_view line, std::size_t pos) {
    std::string_view token = tokenAt(line, pos);
    if (!token.empty()) return token;
    // For the line ",5 7" the token is empty, so the text up to the next blank, ",5", is shown
    // instead of an empty pair of quotes.
    std::size_t end = pos;
    while (end < line.size() && !isBlank(line[end])) ++end;
    return line.substr(pos, end - pos);
}

TokenStatus parseInt(std::string_view token, int& value) { return parseIntToken(token, value); }
TokenStatus parseReal(std::string_view token, double& value) { return parseRealToken(token, value); }

// Any token that begins, after an optional point, with T or F.
TokenStatus parseLogical(std::string_view token, bool& value) {
    std::size_t pos = (!token.empty() && token[0] == '.') ? 1 : 0;
    // Covers both an empty token and a lone point, where no letter is left to test.
    if (pos >= token.size()) return TokenStatus::malformed;
    char c = token[pos];
    if (c == 'T' || c == 't') value = true;
    else if (c == 'F' || c == 'f') value = false;
    else return TokenStatus::malformed;
    return TokenStatus::ok;
}

// Reads the one value of the next non-blank line with `parse`.
template <class T, class Parse>
T readValue(FreeFormReader& reader, const char* expected, Parse parse) {
    std::string line;
    if (!nextNonBlankLine(reader, line)) stopMissing(reader, expected);
    std::size_t pos = skipBlanks(line, 0);
    T value{};
    const TokenStatus status = parse(tokenAt(line, pos), value);
    if (status == TokenStatus::outOfRange) stopOutOfRange(reader, expected, foundAt(line, pos));
    if (status != TokenStatus::ok) stopWrongValue(reader, expected, foundAt(line, pos));
    return value;
}

bool attachFile(FreeFormReader& reader, const std::filesystem::path& path) {
    std::error_code error;
    // Rejects directories, which some platforms let an ifstream open. The error_code overload
    // reports a failed lookup as false instead of throwing.
    if (!std::filesystem::is_regular_file(path, error)) return false;
    auto file = std::make_unique<std::ifstream>(path, std::ios::in | std::ios::binary);
    if (!file->is_open()) return false;
    // The stream is on the heap, so this pointer stays valid when ownership moves into the reader
    // and when the reader itself is moved.
    reader.in = file.get();
    reader.owned = std::move(file);
    reader.lineNumber = 0;
    return true;
}

// Reads up to n reals from the following lines into values; see tryReadReals.
bool parseReals(FreeFormReader& reader, double* values, int n, std::string& badToken, bool& atEnd) {
    std::string line;
    atEnd = false;
    // Asking for no values succeeds without taking a line.
    if (n <= 0) return true;
    if (!nextNonBlankLine(reader, line)) {
        atEnd = true;
        return false;
    }
    int count = 0;
    bool afterValue = false;  // a comma right after a value only separates
    // Each pass handles one line. afterValue carries over, so a comma that opens a continuation
    // line may still separate the values on either side of the line break.
    for (;;) {
        std::size_t pos = 0;
        while (count < n) {
            pos = skipBlanks(line, pos);
            if (pos == line.size()) break;
            if (line[pos] == ',') {
                // In "1,,2" the first comma clears afterValue, so the second one is an empty value
                // and fails; so does a comma before the first value.
                if (!afterValue) {
                    badToken = ",";
                    return false;
                }
                afterValue = false;
                ++pos;
                continue;
            }
            std::string_view token = tokenAt(line, pos);
            // Elements are stored as they are parsed, so a later failure leaves the earlier ones
            // overwritten. A slash gives an empty token and ends up here as well.
            if (parseReal(token, values[count]) != TokenStatus::ok) {
                badToken = std::string(foundAt(line, pos));
                return false;
            }
            ++count;
            afterValue = true;
            pos += token.size();
        }
        if (count == n) return true;
        if (!nextLine(reader, line)) {
            atEnd = true;
            return false;
        }
    }
}

}  // namespace

bool openFreeForm(FreeFormReader& reader, const std::filesystem::path& path, std::string fileName) {
    reader.fileName = std::move(fileName);
    // Cleared before the owned stream is destroyed, so in never points at a dead stream. If
    // opening then fails, later reads see end of file.
    reader.in = nullptr;
    reader.owned.reset();
    reader.lineNumber = 0;
    return attachFile(reader, path);
}

FreeFormReader openFreeFormOrStop(const std::filesystem::path& path, std::string fileName) {
    FreeFormReader reader;
    // The name is taken from the reader because the parameter has been moved from; openFreeForm
    // stores it before trying the file.
    if (!openFreeForm(reader, path, std::move(fileName))) stopRun(reader.fileName + ": cannot open file");
    return reader;
}

// The stream must outlive the reader, since owned stays empty.
FreeFormReader freeFormOnStream(std::istream& in, std::string fileName) {
    FreeFormReader reader;
    reader.fileName = std::move(fileName);
    reader.in = &in;
    return reader;
}

int readInt(FreeFormReader& reader) { return readValue<int>(reader, "an integer", parseInt); }

double readReal(FreeFormReader& reader) { return readValue<double>(reader, "a real", parseReal); }

bool readLogical(FreeFormReader& reader) { return readValue<bool>(reader, "a logical", parseLogical); }

std::string readText(FreeFormReader& reader, int length) {
    constexpr const char* expected = "a text";
    std::string line;
    if (!nextNonBlankLine(reader, line)) stopMissing(reader, expected);
    std::size_t pos = skipBlanks(line, 0);
    std::string text;
    char quote = line[pos];
    if (quote == '\'' || quote == '"') {
        std::size_t i = pos + 1;
        for (;;) {
            // A quoted text has to close on its own line; otherwise the message shows it from the
            // opening quote.
            if (i >= line.size()) stopWrongValue(reader, expected, std::string_view(line).substr(pos));
            if (line[i] == quote) {
                if (i + 1 < line.size() && line[i + 1] == quote) {
                    text += quote;  // a doubled quote stands for one
                    i += 2;
                    continue;
                }
                break;
            }
            text += line[i++];
        }
    } else {
        std::string_view token = tokenAt(line, pos);
        // Reached when the line starts with a comma or slash; inside quotes those characters are
        // ordinary text.
        if (token.empty()) stopWrongValue(reader, expected, foundAt(line, pos));
        text.assign(token);
    }
    // A negative length counts as 0 here, since converting it directly would give a huge size.
    // With length 6, 'it''s' becomes it's plus two blanks.
    std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
    text.resize(size, ' ');
    return text;
}

void skipLine(FreeFormReader& reader) {
    std::string line;
    if (!nextLine(reader, line)) stopMissingLine(reader);
}

std::string readLine(FreeFormReader& reader, std::size_t maxLength) {
    std::string line;
    if (!nextLine(reader, line)) stopMissingLine(reader);
    // Shorter lines keep their length; unlike readText, nothing is padded.
    if (line.size() > maxLength) line.resize(maxLength);
    return line;
}

bool onlyBlankLinesLeft(FreeFormReader& reader) {
    if (reader.in == nullptr) return true;
    std::istream& in = *reader.in;
    const std::istream::pos_type start = in.tellg();
    const int lineNumber = reader.lineNumber;
    std::string line;
    const bool more = nextNonBlankLine(reader, line);
    // Running into end of file sets the fail state, and seekg does nothing while that is set, so
    // the clear must come first. The stream has to support seeking.
    in.clear();
    in.seekg(start);
    // Restored with the position, so messages stay right and a first line read again still loses
    // its byte-order mark.
    reader.lineNumber = lineNumber;
    return !more;
}

// Parses into a buffer and copies only after all n values are there. Lines taken by a failed
// attempt are not given back.
bool tryReadReals(FreeFormReader& reader, double* values, int n) {
    std::vector<double> read(static_cast<std::size_t>(n > 0 ? n : 0));
    std::string badToken;
    bool atEnd = false;
    if (!parseReals(reader, read.data(), n, badToken, atEnd)) return false;
    for (int i = 0; i < n; ++i) values[i] = read[static_cast<std::size_t>(i)];
    return true;
}

void readReals(FreeFormReader& reader, double* values, int n) {
    std::string badToken;
    bool atEnd = false;
    if (parseReals(reader, values, n, badToken, atEnd)) return;
    // The message names the full n, even if some values were found. The temporary string lives
    // until the call has used it.
    if (atEnd) stopMissing(reader, n == 1 ? "a real" : (std::to_string(n) + " reals").c_str());
    stopWrongValue(reader, "a real", badToken);
}

// Returns a copy because the view refers to the parameter, which ends with this call.
std::string trimTrailingBlanks(std::string text) { return std::string(withoutTrailingBlanks(text)); }

}  // namespace clusmin
