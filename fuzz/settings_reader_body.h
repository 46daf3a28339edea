/*
 * Drives the free-form reader with a sequence of reads chosen by the input itself and checks what
 * each one promises. The leading bytes are a small program that is repeated over the remaining
 * text, so one input can mix reads of different kinds on the same stream. The run ends when the
 * stream is no longer good, at the cap on reads, or at a RunStopped, whose message must begin with
 * the file name.
 */
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <sstream>
#include <string>

#include "fuzz_check.h"
#include "io/free_form_reader.h"
#include "io/run_stop.h"

namespace clusmin::fuzz {

// Input: byte 0 gives the number of operation bytes (1..16) that follow; the rest is the
// file text. Each operation byte picks a read (low three bits) and its length or count
// (high five bits). The operations are applied in turn, round and round, until the text
// is used up or a read stops the run.
inline void runSettingsReader(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return;
    // Capped by the bytes that are there: a first byte of 35 asks for 35 % 16 + 1 = 4 operations,
    // but an input of 3 bytes leaves 2.
    const std::size_t opCount = std::min<std::size_t>(data[0] % 16 + 1, size - 1);
    // A lone first byte leaves no operations, and the modulo by opCount below would divide by
    // zero.
    if (opCount == 0) return;
    const std::uint8_t* ops = data + 1;
    std::istringstream text{std::string(textAfter(data, size, 1 + opCount))};
    FreeFormReader reader = freeFormOnStream(text, "fuzz.ini");

    constexpr int maxReads = 512;
    constexpr double untouched = std::numeric_limits<double>::quiet_NaN();  // no read value is NaN
    try {
        // The cap ends the loop even if the chosen operations take nothing from the text.
        for (int step = 0; step < maxReads && text.good(); ++step) {
            const std::uint8_t op = ops[static_cast<std::size_t>(step) % opCount];
            // An operation byte of 43 gives 43 & 7 = 3, a readText, and 43 >> 3 = 5, so a length
            // of 15.
            const int parameter = op >> 3;
            const int lineBefore = reader.lineNumber;
            switch (op & 7) {
            case 0:
                readInt(reader);
                break;
            case 1:
                require(std::isfinite(readReal(reader)), "readReal returns a finite value");
                break;
            case 2:
                readLogical(reader);
                break;
            case 3: {
                const int length = parameter * 3;
                const std::string value = readText(reader, length);
                require(value.size() == static_cast<std::size_t>(length), "readText pads or cuts to its length");
                require(trimTrailingBlanks(value).size() <= value.size(), "trimming only shortens");
                break;
            }
            case 4: {
                const std::size_t maxLength = static_cast<std::size_t>(parameter) * 4;
                // The maximum runs from 0 to 124 characters; whatever is cut off must still count
                // as part of the one line taken.
                const std::string line = readLine(reader, maxLength);
                require(line.size() <= maxLength, "readLine cuts to its maximum");
                require(line.find('\n') == std::string::npos, "readLine returns one line");
                require(reader.lineNumber == lineBefore + 1, "readLine takes exactly one line");
                break;
            }
            case 5:
                skipLine(reader);
                require(reader.lineNumber == lineBefore + 1, "skipLine takes exactly one line");
                break;
            case 6:
            case 7: {
                // Gives 0..8, so n never exceeds the array; a parameter of 9 wraps to 0 and asks
                // for no values.
                const int n = parameter % 9;
                std::array<double, 8> values;
                values.fill(untouched);
                if ((op & 7) == 6) {
                    if (tryReadReals(reader, values.data(), n)) {
                        for (int i = 0; i < n; ++i)
                            require(std::isfinite(values[std::size_t(i)]), "tryReadReals fills finite values");
                    } else {
                        // The whole array is checked, not just the first n, so values read before
                        // the failure must not show up here either.
                        for (double v : values) require(std::isnan(v), "a failed tryReadReals changes nothing");
                    }
                } else {
                    readReals(reader, values.data(), n);
                    for (int i = 0; i < n; ++i)
                        require(std::isfinite(values[std::size_t(i)]), "readReals fills finite values");
                }
                // Catches a read that writes past the count it was given, in both variants.
                for (int i = n; i < 8; ++i) require(std::isnan(values[std::size_t(i)]), "reals beyond n stay");
                break;
            }
            }
            require(reader.lineNumber >= lineBefore, "the line number never goes back");
        }
    } catch (const RunStopped& stop) {
        // Only RunStopped is caught, so a ContractBroken thrown by a check above leaves the
        // function.
        require(std::strncmp(stop.what(), "fuzz.ini", 8) == 0, "a stop names the file");
    }
}

}  // namespace clusmin::fuzz
