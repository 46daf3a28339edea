#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

namespace clusmin {

// Writes files on a thread of its own, one write at a time, so that rewriting the result
// files of a large catalog costs the filing thread only the copy it hands over. What a write
// produces depends on its copy alone, never on when it ran.
struct BackgroundWriter {
    std::thread thread;
    std::atomic<bool> running{false};
    std::exception_ptr error;

    BackgroundWriter() = default;
    BackgroundWriter(const BackgroundWriter&) = delete;
    BackgroundWriter& operator=(const BackgroundWriter&) = delete;
    ~BackgroundWriter();
};

// Starts `write` unless one is still running (then nothing happens and it returns false).
// The error of an earlier write is rethrown here.
bool startBackgroundWrite(BackgroundWriter& writer, std::function<void()> write);

// Waits for the running write, if any, and rethrows its error.
void finishBackgroundWrite(BackgroundWriter& writer);

}  // namespace clusmin
