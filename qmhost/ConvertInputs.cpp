#include "ConvertInputs.h"

#include <algorithm>
#include <cctype>
#include <system_error>

#include "Messages.h"
#include "PlainText.h"

namespace fs = std::filesystem;

namespace {

bool IsMeshFile(const fs::path& path) { return LowerCase(path.extension().string()) == ".msh"; }

// Whether `path`, a link found in `folder`, leads to a file inside it (or
// inside its folders): the file it names, links followed, lies below the
// folder's own place.
bool StaysInside(const fs::path& path, const fs::path& folder) {
  std::error_code error;
  const fs::path target = fs::canonical(path, error);
  if (error) return false;
  const fs::path inside = fs::canonical(folder, error);
  if (error) return false;
  const fs::path relative = target.lexically_relative(inside);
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
    if (!IsMeshFile(entry.path()) || entry.is_directory(ignored)) return;
    if (entry.is_symlink(ignored) && !StaysInside(entry.path(), folder)) {
      links.push_back(entry.path().string());
      return;
    }
    found.push_back({entry.path().string(), entry.path().lexically_relative(folder)});
  };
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
    if (fs::is_directory(input, code)) {
      const std::size_t before = listed.jobs.size();
      if (FileError error = FindMeshFiles(input, recursive, listed.jobs, listed.skipped))
        listed.unlisted.push_back(FileLine(input, error.Sentence()));
      else if (listed.jobs.size() == before)
        listed.unlisted.push_back(FileLine(
            input, recursive ? "no .msh files in the folder or its folders"
                             : "no .msh files in the folder (-r looks in its folders too)"));
    } else {
      listed.jobs.push_back({input, fs::path(input).filename()});
    }
  }
  return listed;
}
