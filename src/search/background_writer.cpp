/*
 * Runs one write at a time on its own thread and carries its exception back to the caller, who
 * receives it at the next successful start or at the finish.
 */
#include "search/background_writer.h"

#include <utility>

namespace clusmin {

BackgroundWriter::~BackgroundWriter() {
    // Waits for the write but drops its error; call finishBackgroundWrite first to see it.
    if (thread.joinable()) thread.join();
}

void finishBackgroundWrite(BackgroundWriter& writer) {
    if (writer.thread.joinable()) writer.thread.join();
    // Clearing the pointer makes each error surface once.
    if (writer.error) std::rethrow_exception(std::exchange(writer.error, nullptr));
}

bool startBackgroundWrite(BackgroundWriter& writer, std::function<void()> write) {
    if (writer.running.load()) return false;
    // A finished thread stays joinable until joined, and assigning over it would terminate the
    // program. An earlier error leaves from here, before the new write starts.
    finishBackgroundWrite(writer);
    writer.running.store(true);
    writer.thread = std::thread([&writer, write = std::move(write)] {
        try {
            write();
        } catch (...) {
            writer.error = std::current_exception();
        }
        writer.running.store(false);
    });
    return true;
}

}  // namespace clusmin
