/*
 * Moves tagged byte messages between MPI ranks and packs an 8-byte number ahead of a message body.
 * Outgoing bytes enter the link's list in post and stay there until reap or finishSends sees their
 * request complete; the destructor waits for the rest. An incoming message is probed for first, so
 * that its buffer can be sized to fit, then polled until it is in.
 */
#include "mpi/mpi_link.h"

#include <sched.h>

#include <cstring>
#include <iostream>
#include <stdexcept>

namespace clusmin {

MpiLink::~MpiLink() { finishSends(*this); }

void post(MpiLink& link, int rank, MessageKind kind, std::vector<std::byte> bytes) {
    // The list gives each entry a fixed address, which MPI needs: it uses the buffer after this
    // returns, and a vector of entries would move the requests as it grows.
    MpiLink::Outgoing& out = link.sending.emplace_back();
    out.bytes = std::move(bytes);
    MPI_Isend(out.bytes.data(), int(out.bytes.size()), MPI_BYTE, rank, int(kind), MPI_COMM_WORLD, &out.request);
}

void reap(MpiLink& link) {
    for (auto at = link.sending.begin(); at != link.sending.end();) {
        int done = 0;
        MPI_Test(&at->request, &done, MPI_STATUS_IGNORE);
        // Erasing frees the buffer, which is allowed only once MPI_Test has reported the send
        // done.
        at = done ? link.sending.erase(at) : std::next(at);
    }
}

void finishSends(MpiLink& link) {
    for (MpiLink::Outgoing& out : link.sending) MPI_Wait(&out.request, MPI_STATUS_IGNORE);
    link.sending.clear();
}

std::optional<Message> receive(int source, const std::atomic<bool>* giveUp) {
    int arrived = 0;
    MPI_Status status;
    MPI_Iprobe(source, MPI_ANY_TAG, MPI_COMM_WORLD, &arrived, &status);
    if (!arrived) return std::nullopt;
    int size = 0;
    MPI_Get_count(&status, MPI_BYTE, &size);
    Message message;
    message.source = status.MPI_SOURCE;
    message.kind = MessageKind(status.MPI_TAG);
    message.bytes.resize(std::size_t(size));
    MPI_Request request = MPI_REQUEST_NULL;
    // Naming the probed source and tag, not the wildcards, takes the very message whose size was
    // measured, as long as no other thread receives in between.
    MPI_Irecv(message.bytes.data(), size, MPI_BYTE, status.MPI_SOURCE, status.MPI_TAG, MPI_COMM_WORLD, &request);
    // A large message is read from the sender's memory; if the sender dies before that, the
    // receive never completes. The caller's flag (raised when mpirun ends the job) lets it go.
    for (int done = 0;;) {
        MPI_Test(&request, &done, MPI_STATUS_IGNORE);
        if (done) return message;
        if (giveUp != nullptr && giveUp->load()) {
            // The library may still write into the buffer: it stays with the process.
            static std::list<std::vector<std::byte>> abandoned;
            abandoned.push_back(std::move(message.bytes));
            return std::nullopt;
        }
        sched_yield();
    }
}

std::vector<std::byte> withHeader(std::int64_t header, std::span<const std::byte> body) {
    std::vector<std::byte> bytes(sizeof header + body.size());
    std::memcpy(bytes.data(), &header, sizeof header);
    // memcpy may not be given a null pointer even for zero bytes, and an empty span can hold one.
    if (!body.empty()) std::memcpy(bytes.data() + sizeof header, body.data(), body.size());
    return bytes;
}

std::int64_t headerOf(std::span<const std::byte> bytes) {
    std::int64_t header = 0;
    if (bytes.size() < sizeof header) throw std::runtime_error("clusmin: a message between ranks is cut short");
    std::memcpy(&header, bytes.data(), sizeof header);
    return header;
}

std::span<const std::byte> afterHeader(std::span<const std::byte> bytes) {
    // Needs at least eight bytes, or subspan is undefined; calling headerOf first on the same
    // bytes checks that.
    return bytes.subspan(sizeof(std::int64_t));
}

void warnAboutNarrowBinding(int rank, int threadCount) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return;
    const int processors = CPU_COUNT(&allowed);
    if (processors >= threadCount) return;
    std::cerr << "clusmin: rank " << rank << " may run on " << processors << " processor"
              << (processors == 1 ? "" : "s") << " only, for " << threadCount
              << " threads; give mpirun --bind-to none, or --map-by slot:PE=" << threadCount << '\n';
}

}  // namespace clusmin
