// The files a run of qmhost reads, by their identity on the disk, so that no
// file the run writes is one of them. Whether one can be read at all is
// fileio's RegularFile.h; standard input kept in a file, its StandardInput.h.
#ifndef QMHOST_INPUTFILES_H
#define QMHOST_INPUTFILES_H

#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "RegularFile.h"
#include "StandardInput.h"

// The inputs of a run, by device and inode rather than by name, so that a
// link, a second name or a different spelling of a path is still the same
// file. The process's own files are inputs from the start: the running
// program and the libraries loaded into it.
class RunInputs {
 public:
  RunInputs();

  // Adds the file at `path` (links followed); a path that names no file is
  // no input yet, and adds nothing. "-" adds the file standard input reads
  // (`import - -o x.obj < x.mtl`).
  void Add(const std::string& path);

  // Whether a save that writes `written` (the files a saver lists, in order)
  // would replace an input, through a link at its path or the link itself;
  // then a sentence for the user, e.g. "its a.mtl would replace the input
  // a.mtl" or "it would replace standard input". Empty when it would not.
  // `written.back()` is the file named by the user.
  std::string Replaced(const std::vector<std::string>& written) const;

 private:
  struct Identity {
    unsigned long long device;
    unsigned long long inode;
    bool operator==(const Identity& other) const {
      return device == other.device && inode == other.inode;
    }
  };
  struct IdentityHash {
    std::size_t operator()(const Identity& id) const {
      return std::hash<unsigned long long>()(id.inode * 0x9E3779B97F4A7C15ull ^ id.device);
    }
  };
  struct Input {
    std::string what;  // "the input a.mtl", "the running program /usr/bin/qmhost"
    bool own;          // one of the process's own files
  };
  void AddFile(const std::string& path, const std::string& what);
  void Note(const struct stat& s, const std::string& what);
  // Looked up once for each file a save writes, so that a batch of many
  // files costs time linear in their number.
  std::unordered_map<Identity, Input, IdentityHash> inputs_;
  bool addingOwn_ = true;
};

#endif  // QMHOST_INPUTFILES_H
