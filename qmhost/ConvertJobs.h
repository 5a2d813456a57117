// The jobs of a `convert` batch: files converted side by side, their saves
// put in place by a placer the jobs share while they go on with the next
// files, and what became of each file taken in the order given, whatever
// order they finish in.
#ifndef QMHOST_CONVERTJOBS_H
#define QMHOST_CONVERTJOBS_H

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ConvertReport.h"
#include "FileError.h"
#include "SafeSave.h"

enum Outcome { kConverted, kDamaged, kFailed };

// What became of one file, for the progress and the count.
struct Converted {
  // What is said about it; from `placedFrom` on, only once its save is in
  // place (the rest is cut when it can't be).
  std::string lines;
  std::size_t placedFrom = std::string::npos;
  FileError failure;  // why it failed, said after the lines
  // A save written and not yet in place, and the outcome once it is; a file
  // without a save in place failed.
  std::unique_ptr<StagedSave> staged;
  Outcome outcome = kFailed;
  bool outOfMemory = false;  // memory ran out: said after the lines, once it is given back
  ConvertedFacts facts;      // for the notes at the end and the report
};

// The processor cores qmhost may run on.
unsigned CoreCount();

// Each job takes the next file not yet taken, in the order given, and
// converts it (`convert`, up to its save written). One placer takes every
// save written since its last turn and puts them in place together
// (`place`), so the disk is waited for about once a batch, not once a file,
// while the jobs go on; a job waits only when kWaitingPerJob saves of each
// job are already waiting. Both return whatever happens to the files.
//
// The threads allocate nothing outside `convert` and `place` but once as
// each starts: the allocator's state for the thread is made then, before any
// job begins, while memory is still to be had.
class ConvertJobs {
 public:
  using ConvertFunction = std::function<Converted(std::size_t file)>;
  // What became of each file of a batch.
  using PlaceFunction = std::function<void(const std::vector<Converted*>& converted)>;

  // Saves written and not yet in place, per job, those being placed
  // among them: each holds a descriptor of its folder, so a batch holds no
  // more than a job and a placer of its own held before (`ulimit -n`), and
  // a job is a save ahead of the batch the disk is taking.
  static constexpr std::size_t kWaitingPerJob = 2;

  // Fewer threads than `count` (none to be had) still get the batch done.
  ConvertJobs(std::size_t files, unsigned count, ConvertFunction convert, PlaceFunction place);
  ~ConvertJobs();
  ConvertJobs(const ConvertJobs&) = delete;
  ConvertJobs& operator=(const ConvertJobs&) = delete;

  // What became of file `n`, once it is done; with no job running, it is
  // converted here.
  Converted Take(std::size_t n);

 private:
  bool Started();
  void Work();
  void PlaceWritten();

  const std::size_t files_;
  const ConvertFunction convert_;
  const PlaceFunction place_;
  std::atomic<std::size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  // The files written, in turn; those from placing_ on wait to be placed,
  // and those from finishing_ on are not yet finished.
  std::vector<std::size_t> written_;
  std::size_t placing_ = 0;
  std::size_t finishing_ = 0;
  // The placer's batch, made room for once, at the start.
  std::vector<std::size_t> batch_;
  std::vector<Converted*> batchResults_;
  std::vector<Converted> results_;
  std::vector<bool> finished_;
  std::size_t jobs_ = 0;
  std::size_t jobsDone_ = 0;
  std::size_t started_ = 0;  // threads that have started
  bool open_ = false;        // all threads are started: the jobs begin
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

#endif  // QMHOST_CONVERTJOBS_H
