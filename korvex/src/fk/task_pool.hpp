// Independent tasks on a few threads: each task writes only its own part of the result, so the
// outcome is the same to the bit on any number of threads.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace korvex::fk {

// Runs task(i) for i in [0, n) on up to `threads` threads; the first exception is rethrown.
template <typename Task>
void run_tasks(std::size_t n, unsigned threads, const Task& task) {
    std::atomic<std::size_t> next{0};
    std::exception_ptr failure;
    std::mutex failure_mutex;
    const auto worker = [&] {
        for (std::size_t i = next++; i < n; i = next++) {
            try {
                task(i);
            } catch (...) {
                std::lock_guard lock(failure_mutex);
                if (!failure) failure = std::current_exception();
                next = n;
            }
        }
    };
    const unsigned extra = std::min<std::size_t>(std::max(threads, 1u), n) - 1;
    std::vector<std::jthread> pool;
    for (unsigned t = 0; t < extra; ++t) pool.emplace_back(worker);
    if (n > 0) worker();
    pool.clear();
    if (failure) std::rethrow_exception(failure);
}

}  // namespace korvex::fk
