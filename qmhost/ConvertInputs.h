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

#endif  // QMHOST_CONVERTINPUTS_H
