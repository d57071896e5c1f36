// Threads kept from batch to batch: starting fifteen threads costs about 0.4 ms, a share of a
// batch of short clips that would keep it from scaling with the cores.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace qvpy {

class WorkerPool {
public:
    using Body = std::function<void(int worker, int64_t k)>;

    WorkerPool();
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // `jobs`, or one per core where it is 0 or less.
    static int JobsOrCores(int jobs);

    // Runs body(worker, k) for k in [0, count), in order of k as threads come free, on `jobs`
    // threads (the caller's is worker 0). The first failure stops the rest and is thrown here
    // once all have stopped. One run at a time.
    void Run(int64_t count, int jobs, const Body& body);

private:
    struct Shared;
    // The threads and what they wait on; a child process after fork has none of the threads,
    // so it leaves its copy of them as it is and starts its own.
    std::unique_ptr<Shared> shared_;
    pid_t owner_ = 0;
};

}  // namespace qvpy
