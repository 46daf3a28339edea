#include "mpi/mpi_main.h"

#include <mpi.h>

#include <chrono>
#include <iostream>
#include <optional>
#include <thread>
#include <memory>

#include "driver/run_driver.h"
#include "mpi/mpi_executor.h"
#include "mpi/mpi_link.h"
#include "mpi/mpi_worker.h"

namespace clusmin {

int runMpiMain(const ElementProfile& profile, int argc, char** argv) {
    int provided = 0;
    MPI_Init_thread(&argc, &argv, MPI_THREAD_FUNNELED, &provided);
    int rank = 0, size = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &size);
    if (rank != 0) {
        const int status = runWorkerRank(profile);
        MPI_Finalize();
        return status;
    }
    const ExecutorMaker makeExecutor = [](const ExecutorRequest& request) {
        auto executor = std::make_shared<MpiExecutor>();
        startMpiExecutor(*executor, request.settings, request.filesRead, request.threadCount, request.operatorInput,
                         request.interrupt);
        return ExecutorHandle{mpiExecutor(*executor), executor};
    };
    // An interrupted search ends this process inside runMain; mpirun then ends the others.
    const int status = runMain(profile, argc, argv, makeExecutor);
    {
        // A worker still waiting for its settings takes this as the end too. Results still on
        // their way are taken in and dropped: a worker's send may wait for its receive.
        MpiLink link;
        for (int worker = 1; worker < size; ++worker) post(link, worker, MessageKind::quit, {});
        int byes = 0;
        while (byes < size - 1) {
            if (std::optional<Message> message = receive(MPI_ANY_SOURCE)) {
                if (message->kind == MessageKind::bye) byes += 1;
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
        }
    }
    MPI_Finalize();
    return status;
}

}  // namespace clusmin
