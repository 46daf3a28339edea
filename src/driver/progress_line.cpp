/*
 * Draws a status line on standard error and removes it before console text appears. The `shown`
 * flag links the two sides: drawing sets it, and the stream buffer wrapped round the console
 * clears the line when the flag is up, then passes the text on. Drawing overwrites the old line
 * with a carriage return, so nothing scrolls.
 */
#include "driver/progress_line.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <limits>
#include <sstream>

#include <sys/stat.h>
#include <unistd.h>

#include "units/units.h"

namespace clusmin {
namespace {

std::string clockText(double seconds) {
    // Rounds to the nearest second first: 3725.4 becomes 3725 and prints as 1:02:05.
    const long s = long(seconds + 0.5);
    char text[32];
    std::snprintf(text, sizeof text, "%ld:%02ld:%02ld", s / 3600, (s / 60) % 60, s % 60);
    return text;
}

}  // namespace

void showProgress(ProgressLine& progress, int done, int minima, const std::string& extra) {
    if (!progress.enabled) return;
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - progress.start).count();
    std::string line = "\r " + std::string(extra.empty() ? "probes " : "quenches ") + std::to_string(done) + "/" +
                       std::to_string(progress.total) + ", minima " + std::to_string(minima) + extra + ", elapsed " +
                       clockText(elapsed);
    // Assumes the remaining jobs take the mean time so far: 10 of 40 done in 20 s leaves 20 / 10 *
    // 30 = 60 s. The test on `done` also keeps the division from zero.
    if (done > 0 && done < progress.total) line += ", left about " + clockText(elapsed / done * (progress.total - done));
    line += "\033[K";
    std::cerr << line << std::flush;
    progress.shown = true;
}

void clearProgress(ProgressLine& progress) {
    if (!progress.shown) return;
    std::cerr << "\r\033[K" << std::flush;
    progress.shown = false;
}

std::string walkersProgress(const HoppingRun& run, int number) {
    const int walkers = walkerCount(run);
    double lowest = std::numeric_limits<double>::infinity();
    for (const Walker& w : run.walkers) lowest = std::min(lowest, w.lowest);
    std::ostringstream extra;
    // Quench numbers start at 1, so with 4 walkers quenches 1 to 4 are step 0 and quench 5 begins
    // step 1. The run must have at least one walker.
    extra << ", " << walkers << " walkers at step " << (number - 1) / walkers;
    if (std::isfinite(lowest)) extra << ", lowest " << std::fixed << std::setprecision(6) << lowest * hartreeInEv << " eV";
    return extra.str();
}

bool sameTerminal(int a, int b) {
    if (isatty(a) == 0 || isatty(b) == 0) return false;
    struct stat sa {}, sb {};
    // For a terminal device st_rdev names the device itself, so two separately opened descriptors
    // still compare equal.
    return fstat(a, &sa) == 0 && fstat(b, &sb) == 0 && sa.st_rdev == sb.st_rdev;
}

ProgressAwareConsole::int_type ProgressAwareConsole::overflow(int_type c) {
    // An end-of-file argument carries no character, so the line stays and success is reported.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    clearProgress(progress_);
    return target_->sputc(traits_type::to_char_type(c));
}

std::streamsize ProgressAwareConsole::xsputn(const char* text, std::streamsize n) {
    if (n > 0) clearProgress(progress_);
    return target_->sputn(text, n);
}

int ProgressAwareConsole::sync() { return target_->pubsync(); }

}  // namespace clusmin
