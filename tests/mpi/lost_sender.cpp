// Two ranks: rank 1 starts a large send and is killed before rank 0 has read it. Rank 0 must
// not wait for it past the SIGTERM with which mpirun ends the job. Prints what rank 0 saw.
#include <mpi.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "mpi/mpi_link.h"

namespace {

std::atomic<bool> ended{false};
extern "C" void onTerm(int) { ended.store(true); }

// Gone, or a zombie: its memory can no longer be read.
bool dead(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

}  // namespace

int main(int argc, char** argv) {
    using namespace clusmin;
    // Before MPI_Init: mpirun may end the job as soon as rank 1 is gone.
    std::signal(SIGTERM, onTerm);
    MPI_Init(&argc, &argv);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MpiLink link;
    if (rank == 1) {
        const int pid = int(getpid());
        std::vector<std::byte> pidBytes(sizeof pid);
        std::memcpy(pidBytes.data(), &pid, sizeof pid);
        post(link, 0, MessageKind::result, pidBytes);
        post(link, 0, MessageKind::result, std::vector<std::byte>(1 << 20));
        raise(SIGKILL);
    }
    std::signal(SIGTERM, onTerm);   // again, should MPI_Init have set its own
    std::optional<Message> first;
    while (!(first = receive(1))) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    int pid = 0;
    std::memcpy(&pid, first->bytes.data(), sizeof pid);
    while (!dead(pid)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    for (;;) {
        if (std::optional<Message> message = receive(1, &ended)) {
            std::printf("rank 0 received %zu bytes\n", message->bytes.size());
            std::fflush(stdout);
            std::_Exit(0);
        }
        if (ended.load()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    std::printf("rank 0 gave up the message of the lost rank\n");
    std::fflush(stdout);
    std::_Exit(0);
}
