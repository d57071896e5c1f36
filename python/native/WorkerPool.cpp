/*
 * Runs a body once for each index from 0 to count - 1 over the calling thread and a set of helpers
 * that sleep between runs. Run publishes the work under the mutex, raises the round number and
 * wakes the helpers; everyone then draws indices from one atomic counter. The caller works as
 * worker 0 and returns only after the helpers have finished, so the body need only outlive the
 * call.
 */
#include "WorkerPool.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <utility>

namespace qvpy {

struct WorkerPool::Shared {
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable finished;
    std::vector<std::thread> threads;
    uint64_t round = 0;   // counts runs; a thread takes part in each it has not seen
    int wanted = 0;       // threads beside the caller's that take part in this round
    int running = 0;      // of those, the ones not yet done with it
    bool closing = false;

    const Body* body = nullptr;
    int64_t count = 0;
    std::atomic<int64_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr failure;

    void Work(int worker) {
        for (;;) {
            const int64_t k = next.fetch_add(1);
            // After a failure no further index is started, though bodies already running finish.
            if (k >= count || failed.load()) return;
            try {
                (*body)(worker, k);
            } catch (...) {
                const std::lock_guard lock(mutex);
                if (!failure) failure = std::current_exception();
                failed.store(true);
            }
        }
    }

    void Serve(int worker) {
        uint64_t seen = 0;
        std::unique_lock lock(mutex);
        for (;;) {
            // A helper beyond `wanted` sleeps through the round and is not counted in `running`.
            wake.wait(lock, [&] { return closing || (round != seen && worker <= wanted); });
            if (closing) return;
            seen = round;
            lock.unlock();
            Work(worker);
            lock.lock();
            if (--running == 0) finished.notify_one();
        }
    }
};

WorkerPool::WorkerPool() = default;

int WorkerPool::JobsOrCores(int jobs) {
    if (jobs > 0) return jobs;
    return static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

WorkerPool::~WorkerPool() {
    if (!shared_) return;
    // After a fork the threads do not exist in the child, so joining them cannot work, and
    // destroying a joinable std::thread would terminate the process. The state is left allocated
    // instead.
    if (owner_ != getpid()) {
        static_cast<void>(shared_.release());
        return;
    }
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->closing = true;
    }
    shared_->wake.notify_all();
    for (std::thread& thread : shared_->threads) thread.join();
}

void WorkerPool::Run(int64_t count, int jobs, const Body& body) {
    if (shared_ && owner_ != getpid()) {
        // Its threads and locks belong to the parent: touching them here is not safe.
        static_cast<void>(shared_.release());
    }
    if (!shared_) {
        shared_ = std::make_unique<Shared>();
        owner_ = getpid();
    }
    Shared& s = *shared_;
    // The caller counts as one: jobs 8 with count 3 gives 2 helpers.
    const int helpers = static_cast<int>(std::clamp<int64_t>(jobs, 1, std::max<int64_t>(count, 1))) - 1;
    {
        const std::lock_guard lock(s.mutex);
        while (static_cast<int>(s.threads.size()) < helpers) {
            const int worker = static_cast<int>(s.threads.size()) + 1;
            s.threads.emplace_back([&s, worker] { s.Serve(worker); });
        }
        s.body = &body;
        s.count = count;
        s.next = 0;
        s.failed = false;
        s.failure = nullptr;
        s.wanted = helpers;
        s.running = helpers;
        ++s.round;
    }
    s.wake.notify_all();
    // Work catches what the body throws, so the wait below is always reached.
    s.Work(0);
    std::unique_lock lock(s.mutex);
    s.finished.wait(lock, [&] { return s.running == 0; });
    s.body = nullptr;
    if (s.failure) std::rethrow_exception(std::exchange(s.failure, nullptr));
}

}  // namespace qvpy
