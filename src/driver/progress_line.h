#pragma once

#include <chrono>
#include <streambuf>
#include <string>

#include "search/basin_hopping.h"

namespace clusmin {

// One line on a terminal's standard error, rewritten in place after every probe; standard
// output stays the console of the search.
struct ProgressLine {
    bool enabled = false;
    bool shown = false;   // on the screen now, to be cleared before the next console line
    int total = 0;
    std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
};

// `extra` follows the counts: the walkers' state in a hopping run.
void showProgress(ProgressLine& progress, int done, int minima, const std::string& extra = {});
void clearProgress(ProgressLine& progress);

// The walkers' part of the line after quench `number`: their step and the lowest energy yet.
std::string walkersProgress(const HoppingRun& run, int number);

// Whether the two descriptors are one terminal.
bool sameTerminal(int a, int b);

// The console on a terminal that standard error shares: the progress line is cleared before
// any console text, so the two never run into one line.
class ProgressAwareConsole : public std::streambuf {
public:
    ProgressAwareConsole(std::streambuf* target, ProgressLine& progress) : target_(target), progress_(progress) {}

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* text, std::streamsize n) override;
    int sync() override;

private:
    std::streambuf* target_;
    ProgressLine& progress_;
};

}  // namespace clusmin
