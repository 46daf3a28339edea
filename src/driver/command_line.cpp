/*
 * Turns the program's arguments into a thread count or a reason to leave at once. They are read
 * from left to right, and the first bad one, or a request for help or the version, ends the parse
 * with exitStatus set. Requested help goes to standard output with status 0, while a usage error
 * sends its message and the same text to standard error with status 2. Nothing here ends the
 * process, so the caller has to act on exitStatus.
 */
#include "driver/command_line.h"

#include <cstdlib>
#include <iostream>
#include <string_view>
#include <thread>

namespace clusmin {
namespace {

constexpr std::string_view programVersion = "1.0.0";

}  // namespace

void printUsage(std::ostream& out, const ElementProfile& profile) {
    // Any symbol other than Xe or Kr gives the name ending in ar, so a further gas needs its own
    // case.
    const std::string program = "clusmin_" + std::string(profile.symbol == "Xe" ? "xe" : profile.symbol == "Kr" ? "kr" : "ar");
    out << "Usage: " << program << " [--threads N | --threads=N] [--help] [--version]\n"
        << "Searches the potential energy surface of " << profile.symbol
        << "N+ for local minima, in the working directory.\n"
        << "Reads:  global.ini hamilton.ini triatom.ini extfield.ini pes.ini gradmtd.ini path.ini darudiv.ini\n"
        << "        engine.ini (optional: 1 on its first line selects the fast engine)\n"
        << "        hopping.ini (optional: T on its first line makes every probe a basin-hopping walker)\n"
        << "Writes: MINIMA.TXT MINIMA.XYZ MIN_001.TXT ... path.xyz\n"
        << "        HOPPING.TXT (basin hopping: every walker's quenches, energies and acceptances)\n"
        << "        SPECTRUM_001.TXT ... (engine.ini line 5 T: the photoabsorption spectrum of each minimum)\n"
        << "Energies: zero at N separated atoms, one of them ionised; with spin-orbit coupling the\n"
        << "        separated ion lies at -lambda, one third of its fine-structure splitting\n"
        << "Field:  x is measured from the atoms' centroid: a charged cluster would otherwise slide\n"
        << "        down a uniform field without end and have no minimum\n"
        << "  --threads N  worker threads (default: all hardware threads); results do not depend on it\n"
        << "Exit status: 0 search completed, 1 input or output error, 2 bad command line, 130 interrupted\n";
}

CommandLine parseCommandLine(const ElementProfile& profile, int argc, char** argv) {
    CommandLine line;
    line.threadCount = int(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count cannot be determined.
    if (line.threadCount < 1) line.threadCount = 1;
    // Returns a copy of line made after the status is set, so a failing branch can pass the result
    // straight on.
    const auto usageError = [&](const std::string& message) {
        std::cerr << "clusmin: " << message << "\n";
        printUsage(std::cerr, profile);
        line.exitStatus = 2;
        return line;
    };
    for (int a = 1; a < argc; ++a) {
        const std::string_view arg = argv[a];
        if (arg == "--help" || arg == "-h" || arg == "--version") {
            // Options may come before but not after: --threads 4 --help prints the help, --help
            // --threads 4 is an error.
            if (a + 1 < argc) return usageError("nothing may follow " + std::string(arg) + ", found \"" + argv[a + 1] + "\"");
            if (arg == "--version") {
                std::cout << "clusmin " << programVersion << " (" << profile.symbol << ")\n";
            } else {
                printUsage(std::cout, profile);
            }
            line.exitStatus = 0;
            return line;
        }
        // The equals sign in the prefix keeps a word such as --threadsX out; it ends up as an
        // unknown argument.
        if (arg == "--threads" || arg.starts_with("--threads=")) {
            std::string value;
            if (arg == "--threads") {
                if (a + 1 == argc) return usageError("--threads needs a value, a whole number from 1 to 1024");
                // Stepping the loop index here consumes the value, which would otherwise be parsed
                // next as an argument of its own.
                value = argv[++a];
            } else {
                value = std::string(arg.substr(std::string_view("--threads=").size()));
            }
            char* endPointer = nullptr;
            const long parsed = std::strtol(value.c_str(), &endPointer, 10);
            // The end pointer must reach the terminator, so 8x and 4.5 are refused. An empty
            // value, as in --threads=, passes that test and fails on its own. A number too large
            // for long comes back as LONG_MAX and fails the range, so the later cast to int loses
            // nothing.
            if (value.empty() || *endPointer != '\0' || parsed < 1 || parsed > 1024) {
                return usageError("--threads needs a whole number from 1 to 1024, found \"" + value + "\"");
            }
            // Parsing goes on, so a repeated option overrides the earlier one: --threads 2
            // --threads=8 gives 8.
            line.threadCount = int(parsed);
            continue;
        }
        return usageError("unknown argument \"" + std::string(arg) + "\"");
    }
    return line;
}

}  // namespace clusmin
