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
  // None converts the batch here, in Take, when threads were to be had. A
  // job is started after its placer.
  std::unique_lock<std::mutex> lock(mutex_);
  count = static_cast<unsigned>(std::min<std::size_t>(count, files));
  try {
    threads_.reserve(2 * std::size_t{count});
    for (unsigned n = 0; n < count; ++n) {
      threads_.emplace_back([this] {
        if (Started()) PlaceWritten();
      });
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
    place_(n, converted);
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

// A job: converts files and leaves their saves to the placers, no more
// waiting than there are jobs, so each job holds at most one model and one
// save written.
void ConvertJobs::Work() {
  for (std::size_t n = next_++; n < files_; n = next_++) {
    Converted converted = convert_(n);
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return written_.size() - placing_ < jobs_ || stopping_; });
    results_[n] = std::move(converted);
    written_.push_back(n);
    changed_.notify_all();
  }
  std::lock_guard<std::mutex> lock(mutex_);
  ++jobsDone_;
  changed_.notify_all();
}

void ConvertJobs::PlaceWritten() {
  for (;;) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [&] { return written_.size() > placing_ || jobsDone_ == jobs_ || stopping_; });
    if (written_.size() == placing_) return;
    const std::size_t n = written_[placing_++];
    changed_.notify_all();
    lock.unlock();
    // The file is this placer's alone until it is finished.
    place_(n, results_[n]);
    lock.lock();
    finished_[n] = true;
    changed_.notify_all();
  }
}
