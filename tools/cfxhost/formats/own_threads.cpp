#include "formats/own_threads.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace cfxhost {

void RunJobs(std::size_t jobs, const std::function<void(std::size_t)>& job,
             const OwnThreads& threads) {
  if (jobs == 0) return;
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex mutex;
  std::exception_ptr failure;
  const auto work = [&] {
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
  const std::size_t helpers = std::min<std::size_t>(std::max(threads.threads, 1U), jobs) - 1;
  std::vector<std::thread> started;
  started.reserve(helpers);
  for (std::size_t k = 0; k < helpers; ++k) {
    try {
      started.emplace_back([&work, onStart = threads.onStart] {
        if (onStart != nullptr) onStart();
        work();
      });
    } catch (const std::system_error&) {
      break;  // fewer threads than asked: those started, and this one, do the work
    }
  }
  work();
  for (std::thread& thread : started) thread.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace cfxhost
