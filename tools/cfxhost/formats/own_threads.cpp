/*
 * Spreads numbered jobs over helper threads and the calling thread, which all draw indexes from
 * one shared atomic counter, so a thread that finishes early takes more and a shortage of helpers
 * only slows the work.
 */
#include "formats/own_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace cfxhost {

std::vector<std::thread> StartOwnThreads(std::size_t count, const OwnThreads& threads,
                                         const std::function<void()>& work) {
  std::vector<std::thread> started;
  try {
    started.reserve(count);
    for (std::size_t k = 0; k < count; ++k) {
      started.emplace_back([&work, onStart = threads.onStart] {
        if (onStart != nullptr) onStart();
        work();
      });
    }
  } catch (const std::system_error&) {
    // The system gave fewer threads than asked: those started do the work.
  } catch (const std::bad_alloc&) {
    // As above, out of memory for a thread's state.
  }
  return started;
}

void RunJobs(std::size_t jobs, const std::function<void(std::size_t)>& job,
             const OwnThreads& threads) {
  if (jobs == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr failure;
  const std::function<void()> work = [&] {
    // An index drawn after a failure is dropped, while jobs already running finish.
    for (std::size_t k = next++; k < jobs && !failed; k = next++) {
      try {
        job(k);
      } catch (...) {
        const std::lock_guard<std::mutex> lock(mutex);
        if (!failure) failure = std::current_exception();
        failed = true;
      }
    }
  };
  // The caller is one of the workers: 8 threads and 3 jobs give 2 helpers. Zero jobs, returned
  // above, would wrap here.
  const std::size_t helpers = std::min<std::size_t>(std::max(threads.threads, 1U), jobs) - 1;
  std::vector<std::thread> started = StartOwnThreads(helpers, threads, work);
  work();
  // The helpers use this function's locals, and joining them lets `failure` be read without the
  // lock.
  for (std::thread& thread : started) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace cfxhost
