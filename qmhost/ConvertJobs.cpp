#include "ConvertJobs.h"

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <utility>

unsigned CoreCount() {
  cpu_set_t cores;
  if (::sched_getaffinity(0, sizeof cores, &cores) == 0 && CPU_COUNT(&cores) > 0)
    return static_cast<unsigned>(CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

ConvertJobs::ConvertJobs(std::size_t files, unsigned count, ConvertFunction convert,
                         PlaceFunction place)
    : files_(files),
      convert_(std::move(convert)),
      place_(std::move(place)),
      results_(files),
      finished_(files, false) {
  written_.reserve(files);  // each file is written once: no allocation in a job
  // None converts the batch here, in Take, when threads were to be had. The
  // jobs are started after the placer.
  std::unique_lock<std::mutex> lock(mutex_);
  count = static_cast<unsigned>(std::min<std::size_t>(count, files));
  try {
    const std::size_t waiting = std::max<std::size_t>(1, kWaitingPerJob * count);
    batch_.reserve(waiting);
    batchResults_.reserve(waiting);
    threads_.reserve(std::size_t{count} + 1);
    if (count > 0) {
      threads_.emplace_back([this] {
        if (Started()) PlaceWritten();
      });
    }
    for (unsigned n = 0; n < count; ++n) {
      threads_.emplace_back([this] {
        if (Started()) Work();
      });
      ++jobs_;
    }
  } catch (const std::exception&) {
    // std::system_error without a thread to be had, std::bad_alloc
    // without memory for one.
  }
  // The threads wait until all are started and counted.
  changed_.wait(lock, [&] { return started_ == threads_.size(); });
  open_ = true;
  changed_.notify_all();
}

ConvertJobs::~ConvertJobs() {
  next_.store(files_);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  for (std::thread& thread : threads_) thread.join();
}

Converted ConvertJobs::Take(std::size_t n) {
  if (jobs_ == 0) {
    Converted converted = convert_(n);
    batchResults_.assign(1, &converted);
    place_(batchResults_);
    return converted;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [&] { return finished_[n]; });
  return std::move(results_[n]);
}

// A thread's start: its first allocation, then the wait for the others.
// False when the batch ends before it begins.
bool ConvertJobs::Started() {
  // Through a volatile pointer, so that the compiler keeps the call.
  void* volatile first = std::malloc(1);
  std::free(first);
  std::unique_lock<std::mutex> lock(mutex_);
  ++started_;
  changed_.notify_all();
  changed_.wait(lock, [&] { return open_ || stopping_; });
  return !stopping_;
}

// A job: converts files and leaves their saves to the placer, no more than
// kWaitingPerJob a job waiting or being placed, so each job holds one model
// and the saves written stay few.
void ConvertJobs::Work() {
  for (std::size_t n = next_++; n < files_; n = next_++) {
    Converted converted = convert_(n);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(
        lock, [&] { return written_.size() - finishing_ < kWaitingPerJob * jobs_ || stopping_; });
    results_[n] = std::move(converted);
    written_.push_back(n);
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++jobsDone_;
  changed_.notify_all();
}

// The placer: every save written since its last turn, placed together.
void ConvertJobs::PlaceWritten() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [&] { return written_.size() > placing_ || jobsDone_ == jobs_ || stopping_; });
    if (written_.size() == placing_) return;
    batch_.clear();
    batchResults_.clear();
    for (; placing_ < written_.size(); ++placing_) {
      batch_.push_back(written_[placing_]);
      batchResults_.push_back(&results_[written_[placing_]]);
    }
    lock.unlock();
    // The files of the batch are the placer's alone until they are finished.
    place_(batchResults_);
    lock.lock();
    for (const std::size_t n : batch_) finished_[n] = true;
    finishing_ += batch_.size();
    changed_.notify_all();
  }
}
