// The files the saves of a `convert` batch write, each claimed by one file
// of the batch (OutputClaims), and the files whose saves may meet
// (SharedNames).
#ifndef QMHOST_OUTPUTCLAIMS_H
#define QMHOST_OUTPUTCLAIMS_H

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// The files the saves of a batch write, each claimed by the first file in
// the order given whose save writes it: a later file's save that would
// write it again is refused, as "already the output of an earlier file",
// whichever job gets there first.
//
// A save's own files (OUT and an .obj's .mtl) are known before the import
// and claimed when the batch is planned; the files the model adds (level
// files, images beside OUT) only after it. Those are all named OUT's name
// without its extension, a dot and more, so only the saves of names that
// are one another's start, up to a dot ("ship" and "ship.lod1"), can meet:
// such a file waits until the earlier ones have claimed all they write.
//
// Outputs are compared by what they are, the identity of their folder and
// their name, so that a link inside -d can't make two files' outputs one.
// Each folder is looked at the first time an output names it, and keeps that
// identity for the run: a folder a job makes later is still the folder the
// batch was planned with.
class OutputClaims {
 public:
  explicit OutputClaims(std::size_t files) : settled_(files, false) {}

  // What the batch compares `path` by: its folder's identity and its name.
  std::string Key(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return KeyOf(path);
  }

  // Claims `paths` for the file numbered `file`; returns the first of them
  // that is an earlier file's, or an empty string.
  std::string Claim(std::size_t file, const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    std::string earlier;
    for (const std::string& path : paths) {
      const auto claimed = owners_.emplace(KeyOf(path), file);
      if (claimed.second) continue;
      if (claimed.first->second > file)
        claimed.first->second = file;
      else if (claimed.first->second < file && earlier.empty())
        earlier = path;
    }
    return earlier;
  }
  // Whether one of `paths` is an earlier file's.
  bool Earlier(std::size_t file, const std::vector<std::string>& paths) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (const std::string& path : paths) {
      const auto claimed = owners_.find(KeyOf(path));
      if (claimed != owners_.end() && claimed->second < file) return true;
    }
    return false;
  }
  // The file has claimed all it will.
  void Settle(std::size_t file) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      settled_[file] = true;
    }
    settledChanged_.notify_all();
  }
  void WaitFor(const std::vector<std::size_t>& files) {
    std::unique_lock<std::mutex> lock(mutex_);
    settledChanged_.wait(lock, [&] {
      return std::all_of(files.begin(), files.end(), [&](std::size_t n) { return settled_[n]; });
    });
  }

 private:
  std::string KeyOf(const std::string& path);

  std::mutex mutex_;
  std::condition_variable settledChanged_;
  std::map<std::string, std::string> folders_;  // a folder as named, and its identity
  std::map<std::string, std::size_t> owners_;
  std::vector<bool> settled_;
};

// Settles a file's claims when it goes, whichever way its conversion ends.
class Settling {
 public:
  Settling(OutputClaims& claims, std::size_t file) : claims_(claims), file_(file) {}
  ~Settling() { Now(); }
  Settling(const Settling&) = delete;
  Settling& operator=(const Settling&) = delete;
  void Now() {
    if (!done_) claims_.Settle(file_);
    done_ = true;
  }

 private:
  OutputClaims& claims_;
  std::size_t file_;
  bool done_ = false;
};

// For each output, the earlier outputs whose saves may write a file of the
// same name (OutputClaims): those whose name without the extension is its
// own, or one another's start up to a dot.
std::vector<std::vector<std::size_t>> SharedNames(OutputClaims& claims,
                                                  const std::vector<std::string>& outputs);

#endif  // QMHOST_OUTPUTCLAIMS_H
