/*
 * Stats a path before opening it, so only a regular file within the size limit is opened, and
 * opens it without waiting; InputProblem runs the same checks and keeps just the error.
 */
#include "RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "FileBuffer.h"

int OpenRegularFile(const std::string& path, FileError& problem, std::int64_t largest) {
  struct stat s;
  if (::stat(path.c_str(), &s) != 0) {
    problem = FileError::System(FileAction::kRead, path, errno);
    return -1;
  }
  if (!S_ISREG(s.st_mode)) {
    problem = FileError::NotRegular(FileAction::kRead, path, s.st_mode);
    return -1;
  }
  if (s.st_size > largest) {
    problem = FileError::TooLarge(path);
    return -1;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) problem = FileError::System(FileAction::kRead, path, errno);
  return fd;
}

FileError InputProblem(const std::string& path) {
  FileError problem;
  const int fd = OpenRegularFile(path, problem, kLargestMeshFile);
  // The descriptor is closed at once: only the verdict is wanted.
  if (fd >= 0) ::close(fd);
  return problem;
}
