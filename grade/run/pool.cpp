// The worker pool: an atomic counter hands out the jobs.
#include "run/pool.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "fdio.h"

std::string run_pool(int slots, std::size_t count, AfterFailure after,
                     const std::function<bool()>& keep_taking,
                     const std::function<std::string(int slot, std::size_t job)>& job,
                     const std::function<void(int slot)>& done) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::string failure;
  std::mutex failure_lock;
  auto worker = [&](int slot) {
    // The failure flag and keep_taking() are tested before next++, so a worker told to stop uses
    // up no job number. With count 3 the counter hands out 0, 1 and 2; a worker that draws 3 or
    // more ends.
    for (std::size_t j; !(failed && after == AfterFailure::stop) && keep_taking() && (j = next++) < count;) {
      std::string error = job(slot, j);
      if (error.empty()) continue;
      std::lock_guard<std::mutex> hold(failure_lock);
      // Later failures find the flag set and leave the first text alone.
      if (!failed.exchange(true)) failure = error;
    }
    if (done) done(slot);
  };
  if (slots > 1) reserve_descriptors();
  std::vector<std::thread> threads;
  // No more workers than jobs: 8 slots and 3 jobs start slots 1 and 2 beside the caller's 0.
  for (int slot = 1; slot < slots && static_cast<std::size_t>(slot) < count; ++slot)
    threads.emplace_back(worker, slot);
  worker(0);
  for (std::thread& t : threads) t.join();
  return failure;
}
