#pragma once

#include <mpi.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <optional>
#include <span>
#include <vector>

namespace clusmin {

// What a message between rank 0 and a worker rank carries; the tag says which.
enum class MessageKind : int {
    settings = 1,   // rank 0 to worker: thread count and the settings files of the run
    job = 2,        // rank 0 to worker: epoch and one probe job
    result = 3,     // worker to rank 0: epoch and one probe result
    cancel = 4,     // rank 0 to worker: drop every job; later jobs carry the new epoch
    quit = 5,       // rank 0 to worker: the run is over
    bye = 6,        // worker to rank 0, after quit: nothing more follows
};

struct Message {
    int source = 0;
    MessageKind kind = MessageKind::quit;
    std::vector<std::byte> bytes;
};

// Non-blocking sends whose buffers stay put until they complete, so neither end ever waits
// in a send for the other to receive.
struct MpiLink {
    struct Outgoing {
        std::vector<std::byte> bytes;
        MPI_Request request = MPI_REQUEST_NULL;
    };
    std::list<Outgoing> sending;

    MpiLink() = default;
    MpiLink(const MpiLink&) = delete;
    MpiLink& operator=(const MpiLink&) = delete;
    ~MpiLink();   // waits for the sends still in flight
};

void post(MpiLink& link, int rank, MessageKind kind, std::vector<std::byte> bytes);
// Forgets the sends that have completed.
void reap(MpiLink& link);
void finishSends(MpiLink& link);

// The next message from source (MPI_ANY_SOURCE for any), if one has arrived. Nothing when
// giveUp is raised while the message is still coming in.
std::optional<Message> receive(int source, const std::atomic<bool>* giveUp = nullptr);

// Every message but quit leads with one number: the epoch of a job, result or cancel, the
// thread count of the settings.
std::vector<std::byte> withHeader(std::int64_t header, std::span<const std::byte> body);
std::int64_t headerOf(std::span<const std::byte> bytes);
std::span<const std::byte> afterHeader(std::span<const std::byte> bytes);

// mpirun binds a rank to one core unless told otherwise (with one or two ranks, Open MPI's
// default), and then all its threads share that core. Says so on standard error when this
// rank may run on fewer processors than it has threads.
void warnAboutNarrowBinding(int rank, int threadCount);

}  // namespace clusmin
