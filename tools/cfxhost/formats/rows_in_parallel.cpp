#include "formats/rows_in_parallel.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace cfxhost {

namespace {

// Rows a worker formats at a time: enough that handing a chunk over costs little beside it
// (about half a MiB of CSV at 70 bytes a row), few enough that the chunks held stay small.
constexpr std::size_t kChunkRows = 8192;
// Fewer rows than this are formatted on the calling thread: starting threads would cost more
// than they save.
constexpr std::size_t kParallelRows = 4 * kChunkRows;
// Chunks held at once per worker: one being formatted and one waiting to be handed on.
constexpr std::size_t kSlotsPerWorker = 2;

void FormatInOrder(std::size_t rowCount,
                   const std::function<void(std::size_t, std::size_t, std::string&)>& format,
                   ByteSink& out) {
  std::string text;
  for (std::size_t begin = 0; begin < rowCount; begin += kChunkRows) {
    text.clear();
    format(begin, std::min(begin + kChunkRows, rowCount), text);
    out.Append(text);
  }
}

// The chunks in flight between the workers and the thread that hands them on. A worker takes
// the next chunk only while its slot is free (the chunk a round before has been handed on), so
// no slot is written while it is read.
class ChunkPipeline {
 public:
  ChunkPipeline(std::size_t rowCount, std::size_t slots,
                const std::function<void(std::size_t, std::size_t, std::string&)>& format)
      : rowCount_(rowCount),
        chunks_((rowCount + kChunkRows - 1) / kChunkRows),
        slots_(slots),
        format_(format) {}

  // A worker's loop: format chunks until none is left or the pipeline stops.
  void Work() {
    for (;;) {
      std::size_t chunk = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] {
          return stop_ || nextChunk_ >= chunks_ || nextChunk_ < handedOn_ + slots_.size();
        });
        if (stop_ || nextChunk_ >= chunks_) return;
        chunk = nextChunk_++;
      }
      Slot& slot = slots_[chunk % slots_.size()];
      slot.text.clear();
      try {
        const std::size_t begin = chunk * kChunkRows;
        format_(begin, std::min(begin + kChunkRows, rowCount_), slot.text);
      } catch (...) {
        Stop(std::current_exception());
        return;
      }
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        slot.chunk = chunk;
      }
      changed_.notify_all();
    }
  }

  // Hands every chunk to `out` in order as it is ready; stops early when a worker failed.
  void HandOn(ByteSink& out) {
    for (std::size_t chunk = 0; chunk < chunks_; ++chunk) {
      Slot& slot = slots_[chunk % slots_.size()];
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || slot.chunk == chunk; });
        if (stop_) return;
      }
      out.Append(slot.text);  // no worker writes this slot until handedOn_ passes it
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        handedOn_ = chunk + 1;
      }
      changed_.notify_all();
    }
  }

  void Stop(std::exception_ptr failure = nullptr) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (failure && !failure_) failure_ = failure;
      stop_ = true;
    }
    changed_.notify_all();
  }

  std::exception_ptr failure() const { return failure_; }

 private:
  struct Slot {
    std::string text;
    std::size_t chunk = static_cast<std::size_t>(-1);  // the chunk it holds, once formatted
  };

  const std::size_t rowCount_;
  const std::size_t chunks_;
  std::vector<Slot> slots_;
  const std::function<void(std::size_t, std::size_t, std::string&)>& format_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::size_t nextChunk_ = 0;
  std::size_t handedOn_ = 0;
  bool stop_ = false;
  std::exception_ptr failure_;
};

}  // namespace

void FormatRows(std::size_t rowCount,
                const std::function<void(std::size_t, std::size_t, std::string&)>& format,
                const OwnThreads& threads, ByteSink& out) {
  const std::size_t chunks = (rowCount + kChunkRows - 1) / kChunkRows;
  const std::size_t wanted = std::min<std::size_t>(threads.threads, chunks);
  if (wanted <= 1 || rowCount < kParallelRows) {
    FormatInOrder(rowCount, format, out);
    return;
  }
  ChunkPipeline pipeline(rowCount, wanted * kSlotsPerWorker, format);
  const std::function<void()> work = [&pipeline] { pipeline.Work(); };
  std::vector<std::thread> workers;
  // The workers are stopped and joined however this ends.
  struct Join {
    ChunkPipeline& pipeline;
    std::vector<std::thread>& workers;
    ~Join() {
      pipeline.Stop();
      for (std::thread& worker : workers) worker.join();
    }
  } join{pipeline, workers};
  workers = StartOwnThreads(wanted, threads, work);
  if (workers.empty()) {
    FormatInOrder(rowCount, format, out);
    return;
  }
  pipeline.HandOn(out);
  if (pipeline.failure()) std::rethrow_exception(pipeline.failure());
}

}  // namespace cfxhost
