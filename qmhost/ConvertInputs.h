// The files a `convert` batch converts, or `check` checks, from the files and
// folders given: a folder's .msh files in name order (its folders' too with
// -r), each with its place under convert's output folder.
#ifndef QMHOST_CONVERTINPUTS_H
#define QMHOST_CONVERTINPUTS_H

#include <filesystem>
#include <string>
#include <vector>

// A file to convert, and its path under the output folder without the
// extension: its name for a file given, its path inside the folder given
// for one found there.
struct Job {
  std::string input;
  std::filesystem::path relative;
};

struct ConvertInputs {
  std::vector<Job> jobs;              // in the order given
  std::vector<std::string> unlisted;  // a line for each folder that can't be listed or has no file
  std::vector<std::string> skipped;   // a line for each link out of a folder given
};

// The files of `inputs`, files and folders ("-", standard input, is a file).
// Links to folders are not followed, nor links to files outside the folder
// given: files from strangers must not bring in files from elsewhere.
ConvertInputs ListConvertInputs(const std::vector<std::string>& inputs, bool recursive);

// Reads the names of a list of files and folders (--files-from LIST): "-"
// for standard input; a name a line, blank lines left out, or with
// `nulSeparated` names ended by NUL bytes (find -print0). The names are
// taken as they are, relative to the current folder. False with `error`
// when the list can't be read.
bool ReadNameList(const std::string& list, bool nulSeparated, std::vector<std::string>& names,
                  std::string& error);

// A part of a batch (--shard K/N): the K-th of N, K from 0, as a job
// array's index counts them.
struct Shard {
  unsigned long index = 0;
  unsigned long count = 1;
};
// "K/N" with 0 <= K < N; an empty string, or why it is no shard.
std::string ParseShard(const std::string& text, Shard& shard);
// The jobs of `shard`: of the jobs in the sorted order of their inputs,
// every count-th from the index-th on, in the order given. The N shards of
// a batch are disjoint and together all of it, whatever order it was given
// in.
std::vector<Job> JobsOfShard(const std::vector<Job>& jobs, const Shard& shard);

#endif  // QMHOST_CONVERTINPUTS_H
