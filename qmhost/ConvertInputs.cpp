/*
 * Turns the files and folders given into jobs for a batch. A folder is listed by FindMeshFiles,
 * which keeps its .msh files in path order. A link leading out of the folder becomes a skipped
 * line, and a folder that can't be listed or holds no file becomes an unlisted line. Any other
 * input is taken as a file as it stands. ReadNameList reads such inputs from a list, ParseShard
 * reads a K/N part, and JobsOfShard picks that part's jobs.
 */
#include "ConvertInputs.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <system_error>

#include "Messages.h"
#include "PlainText.h"

namespace fs = std::filesystem;

namespace {

// extension() keeps the dot, and a name such as ".msh" alone has an empty extension, so it is not
// taken.
bool IsMeshFile(const fs::path& path) { return LowerCase(path.extension().string()) == ".msh"; }

// Whether `path`, a link found in `folder`, leads to a file inside it (or
// inside its folders): the file it names, links followed, lies below the
// folder's own place.
bool StaysInside(const fs::path& path, const fs::path& folder) {
  // Both paths are made canonical so links and ".." are resolved before comparing; a link that
  // leads nowhere fails here and is left out.
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (error) return false;
  const fs::path inside = fs::canonical(folder, error);
  if (error) return false;
  const fs::path relative = target.lexically_relative(inside);
  // For example, folder /d/ships and target /d/other/a.msh give "../other/a.msh", which is
  // outside; /d/ships/sub/a.msh gives "sub/a.msh", which is inside.
  return !relative.empty() && *relative.begin() != "..";
}

// The .msh files in `folder` (and in its folders, with `recursive`), in name
// order. Each link left out is a line in `skipped`. The error when the
// folder can't be read.
FileError FindMeshFiles(const std::string& folder, bool recursive, std::vector<Job>& jobs,
                        std::vector<std::string>& skipped) {
  std::vector<Job> found;
  std::vector<std::string> links;
  std::error_code code;
  const auto take = [&](const fs::directory_entry& entry) {
    std::error_code ignored;
    // A failed is_directory reads as false, so the entry is still taken; is_directory follows
    // links, so a link to a folder is dropped here too.
    if (!IsMeshFile(entry.path()) || entry.is_directory(ignored)) return;
    // A link that stays inside is kept under its own name, not its target's.
    if (entry.is_symlink(ignored) && !StaysInside(entry.path(), folder)) {
      links.push_back(entry.path().string());
      return;
    }
    // For example, folder "ships" and entry "ships/sub/a.msh" give the relative path "sub/a.msh".
    found.push_back({entry.path().string(), entry.path().lexically_relative(folder)});
  };
  // recursive_directory_iterator with default options does not descend through links to folders.
  if (recursive) {
    for (fs::recursive_directory_iterator entry(folder, code), end; !code && entry != end;
         entry.increment(code))
      take(*entry);
  } else {
    for (fs::directory_iterator entry(folder, code), end; !code && entry != end;
         entry.increment(code))
      take(*entry);
  }
  // The filesystem library's codes are the system's errno values.
  if (code) return FileError::System(FileAction::kList, folder, code.value());
  // Sorting makes the order independent of the order the directory lists its entries in.
  std::sort(found.begin(), found.end(),
            [](const Job& a, const Job& b) { return a.relative < b.relative; });
  jobs.insert(jobs.end(), found.begin(), found.end());
  std::sort(links.begin(), links.end());
  for (const std::string& link : links)
    skipped.push_back(FileLine(link, "left out: a link to a file outside " + folder));
  return FileError();
}

}  // namespace

ConvertInputs ListConvertInputs(const std::vector<std::string>& inputs, bool recursive) {
  ConvertInputs listed;
  for (const std::string& input : inputs) {
    std::error_code code;
    // "-" is standard input (for check), whatever the folder holds.
    if (input != "-" && fs::is_directory(input, code)) {
      // Used to tell whether this folder added any job.
      const std::size_t before = listed.jobs.size();
      if (FileError error = FindMeshFiles(input, recursive, listed.jobs, listed.skipped))
        listed.unlisted.push_back(FileLine(input, error.Sentence()));
      else if (listed.jobs.size() == before)
        listed.unlisted.push_back(FileLine(
            input, recursive ? "no .msh files in the folder or its folders"
                             : "no .msh files in the folder (-r looks in its folders too)"));
    } else {
      // Only the file name is kept, so "a/b/x.msh" lands as "x.msh" under the output folder.
      listed.jobs.push_back({input, fs::path(input).filename()});
    }
  }
  return listed;
}

bool ReadNameList(const std::string& list, bool nulSeparated, std::vector<std::string>& names,
                  std::string& error) {
  // Binary mode, so the bytes are read unchanged; with newline ends, a '\r' before the '\n' stays
  // in the name.
  std::FILE* in = list == "-" ? stdin : std::fopen(list.c_str(), "rb");
  if (in == nullptr) {
    error = std::strerror(errno);
    return false;
  }
  const char end = nulSeparated ? '\0' : '\n';
  std::string name;
  for (int c = std::getc(in); c != EOF; c = std::getc(in)) {
    if (static_cast<char>(c) != end) {
      name += static_cast<char>(c);
      continue;
    }
    // Repeated ends and blank lines give empty names, which are skipped.
    if (!name.empty()) names.push_back(name);
    name.clear();
  }
  const bool failed = std::ferror(in) != 0;
  // errno is read before fclose, which could change it; on failure, the names already pushed stay
  // in `names`.
  const int code = errno;
  if (in != stdin) std::fclose(in);
  if (failed) {
    error = std::strerror(code);
    return false;
  }
  // A last name with no end byte counts only when the read succeeded.
  if (!name.empty()) names.push_back(name);
  return true;
}

std::string ParseShard(const std::string& text, Shard& shard) {
  const std::size_t slash = text.find('/');
  const auto number = [](const std::string& digits, unsigned long& value) {
    // At most 9 digits, so a value is at most 999999999 and fits even a 32-bit unsigned long;
    // signs and spaces fail.
    if (digits.empty() || digits.size() > 9) return false;
    value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + static_cast<unsigned long>(c - '0');
    }
    return true;
  };
  Shard parsed;
  if (slash == std::string::npos || !number(text.substr(0, slash), parsed.index) ||
      !number(text.substr(slash + 1), parsed.count))
    return "expected K/N, the K-th of N parts counted from 0, e.g. 0/4";
  if (parsed.count == 0) return "N is the number of parts, at least 1";
  // For example, "4/4" is refused with "0/4 to 3/4".
  if (parsed.index >= parsed.count)
    return "K counts from 0, so it is below N: 0/" + std::to_string(parsed.count) + " to " +
           std::to_string(parsed.count - 1) + "/" + std::to_string(parsed.count);
  // `shard` is left untouched on every error.
  shard = parsed;
  return std::string();
}

std::vector<Job> JobsOfShard(const std::vector<Job>& jobs, const Shard& shard) {
  std::vector<std::size_t> sorted(jobs.size());
  std::iota(sorted.begin(), sorted.end(), std::size_t{0});
  // Stable, so equal inputs keep the order given and each shard's pick is determined by that
  // order.
  std::stable_sort(sorted.begin(), sorted.end(),
                   [&](std::size_t a, std::size_t b) { return jobs[a].input < jobs[b].input; });
  std::vector<bool> taken(jobs.size(), false);
  // For example, with 5 jobs and shard 1/2, ranks 1 and 3 are taken.
  for (std::size_t rank = shard.index; rank < sorted.size(); rank += shard.count)
    taken[sorted[rank]] = true;
  std::vector<Job> part;
  // The taken jobs come back in the order given, not in sorted order.
  for (std::size_t n = 0; n < jobs.size(); ++n)
    if (taken[n]) part.push_back(jobs[n]);
  return part;
}
