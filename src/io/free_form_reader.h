#pragma once

#include <filesystem>
#include <istream>
#include <memory>
#include <string>

namespace clusmin {

// Reads a settings or result file the Fortran list-directed way: every read starts on a
// new line, passes over blank lines, takes the first value (ending at a blank, comma,
// slash or line end) and ignores the rest of that line. CR before LF is ignored.
// Every failure stops the run (stopRun) with the file name, the line number and the text found.
struct FreeFormReader {
    std::string fileName;          // as shown in messages, e.g. "global.ini"
    std::istream* in = nullptr;    // not owned unless `owned` is set
    std::unique_ptr<std::istream> owned;
    int lineNumber = 0;            // number of the last line taken
};

// Opens path for reading; returns false when it cannot be opened (no stop).
bool openFreeForm(FreeFormReader& reader, const std::filesystem::path& path, std::string fileName);
// Opens path; stops the run naming fileName when it cannot be opened.
FreeFormReader openFreeFormOrStop(const std::filesystem::path& path, std::string fileName);
// Reads from a stream owned by the caller.
FreeFormReader freeFormOnStream(std::istream& in, std::string fileName);

int readInt(FreeFormReader& reader);
double readReal(FreeFormReader& reader);     // decimal or exponent form, also 1.0D-5
bool readLogical(FreeFormReader& reader);    // T, F, .TRUE., .FALSE., any case
std::string readText(FreeFormReader& reader, int length);  // bare or quoted, cut or padded to length

// True when nothing but blank lines is left: an optional trailing value is absent. Takes no line.
bool onlyBlankLinesLeft(FreeFormReader& reader);
// Passes over one line, whatever it holds; stops the run at end of file.
void skipLine(FreeFormReader& reader);
// Takes the next line as raw text (CR removed), cut to at most maxLength characters;
// stops the run at end of file.
std::string readLine(FreeFormReader& reader, std::size_t maxLength);
// Reads n reals as one list-directed read: starts on a new line, passes over blank lines,
// and continues on the following lines while values are still missing; values are
// separated by blanks or commas and the rest of the last line used is ignored.
// tryReadReals returns false instead of stopping when the values are not there
// (end of file, a malformed value, an empty value between commas) and then leaves all
// of values unchanged; readReals stops the run.
bool tryReadReals(FreeFormReader& reader, double* values, int n);
void readReals(FreeFormReader& reader, double* values, int n);

// Trailing blanks removed, for file names held in fixed-length texts.
std::string trimTrailingBlanks(std::string text);

}  // namespace clusmin
