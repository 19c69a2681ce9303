#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

namespace cfxhost {

// How cfxhost may spread its own work (reading and writing a query, never a tag's call) over
// threads: at most `threads` of them (1 works on the calling thread alone), each running
// `onStart` first, so that whoever watches the process can tell them from a tag's threads.
struct OwnThreads {
  unsigned threads = 1;
  void (*onStart)() = nullptr;
};

// Starts up to `count` threads, each running threads.onStart and then `work`, which must outlive
// them; returns those the system gave (fewer when it runs out of threads or memory), for the
// caller to join.
std::vector<std::thread> StartOwnThreads(std::size_t count, const OwnThreads& threads,
                                         const std::function<void()>& work);

// Runs job(0) to job(jobs - 1), each once, on up to `threads` threads, the calling one among
// them, and returns once all have ended. Where the system gives fewer threads than asked, those
// it gave (at least the calling one) take the rest. The first exception a job throws is thrown
// again here, after every thread has stopped; jobs not yet started then do not run.
void RunJobs(std::size_t jobs, const std::function<void(std::size_t)>& job,
             const OwnThreads& threads);

}  // namespace cfxhost
