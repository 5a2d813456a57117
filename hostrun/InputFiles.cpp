#include "InputFiles.h"

#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "SafeSave.h"

namespace {

// The plug-in reads no file of 2 GiB or more.
constexpr std::uint64_t kLargestInput = (std::uint64_t{1} << 31) - 1;

}  // namespace

std::string InputProblem(const std::string& path) {
  std::string problem;
  const int fd = OpenRegularFile(path, problem, static_cast<std::int64_t>(kLargestInput),
                                 FileError::TooLarge(path).Reason().c_str());
  if (fd >= 0) ::close(fd);
  return problem;
}

int OpenRegularFile(const std::string& path, std::string& problem, std::int64_t largest,
                    const char* tooLarge) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) {
    problem = std::strerror(errno);
    return -1;
  }
  if (!S_ISREG(s.st_mode)) {
    problem = FileError::NotRegular(FileAction::kRead, path, s.st_mode).Reason();
    return -1;
  }
  if (s.st_size > largest) {
    problem = tooLarge;
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) problem = std::strerror(errno);
  return fd;
}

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

std::unique_ptr<TemporaryFile> KeepStandardInput(std::string& error) {
  const char* folder = std::getenv("TMPDIR");
  auto kept =
      std::make_unique<TemporaryFile>(folder != nullptr && *folder != '\0' ? folder : "/tmp");
  if (kept->Descriptor() < 0) {
    error = kept->Error();
    return nullptr;
  }
  std::uint64_t total = 0;
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return nullptr;
    }
    total += static_cast<std::uint64_t>(got);
    if (total > kLargestInput) {
      error = FileError::TooLarge("-").Reason();
      return nullptr;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t written =
          ::write(kept->Descriptor(), buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) {
        error = std::string("cannot keep it in a temporary file: ") +
                std::strerror(written < 0 ? errno : ENOSPC);
        return nullptr;
      }
      done += written;
    }
  }
  return kept;
}
