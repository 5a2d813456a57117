#include "InputFiles.h"

#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>

RunInputs::RunInputs() {
  char program[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
  AddFile("/proc/self/exe",
          "the running program" +
              (length > 0 ? " " + std::string(program, static_cast<std::size_t>(length)) : ""));
  // The main program comes first, with no name.
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* self) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0')
          static_cast<RunInputs*>(self)->AddFile(
              info->dlpi_name,
              std::string("the library ") + info->dlpi_name + " the program runs with");
        return 0;
      },
      this);
  addingOwn_ = false;
}

void RunInputs::Add(const std::string& path) {
  struct stat s;
  if (path != "-")
    AddFile(path, "the input " + path);
  else if (::fstat(STDIN_FILENO, &s) == 0)
    Note(s, "standard input");
}

void RunInputs::AddFile(const std::string& path, const std::string& what) {
  struct stat s;
  if (::stat(path.c_str(), &s) == 0) Note(s, what);
}

// An input named by the run is told before the process's own file of the
// same identity (the plug-in is both); otherwise the first name stays.
void RunInputs::Note(const struct stat& s, const std::string& what) {
  const Identity id{static_cast<unsigned long long>(s.st_dev),
                    static_cast<unsigned long long>(s.st_ino)};
  const auto [at, added] = inputs_.try_emplace(id, Input{what, addingOwn_});
  if (!added && at->second.own && !addingOwn_) at->second = Input{what, false};
}

std::string RunInputs::Replaced(const std::vector<std::string>& written) const {
  for (const std::string& path : written) {
    // The file a link leads to, which a save the user named writes through,
    // and the link itself, which any other save replaces.
    struct stat file, link;
    const bool hasFile = ::stat(path.c_str(), &file) == 0;
    const bool hasLink = ::lstat(path.c_str(), &link) == 0;
    for (const auto& [exists, s] : {std::pair{hasFile, file}, std::pair{hasLink, link}}) {
      if (!exists) continue;
      const auto found = inputs_.find(
          {static_cast<unsigned long long>(s.st_dev), static_cast<unsigned long long>(s.st_ino)});
      if (found != inputs_.end())
        return (path == written.back() ? std::string("it") : "its " + path) + " would replace " +
               found->second.what;
    }
  }
  return std::string();
}
