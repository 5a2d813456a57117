/*
 * Copies standard input, read to its end, into a TemporaryFile in $TMPDIR or /tmp, so readers that
 * open a path can take it; any failure returns null with the error set.
 */
#include "StandardInput.h"

#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "FileBuffer.h"

std::unique_ptr<TemporaryFile> KeepStandardInput(FileError& error) {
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
      error = FileError::System(FileAction::kRead, "-", errno);
      return nullptr;
    }
    total += static_cast<std::uint64_t>(got);
    // Checked before the chunk is written, so the kept copy never exceeds kLargestMeshFile.
    if (total > static_cast<std::uint64_t>(kLargestMeshFile)) {
      error = FileError::TooLarge("-");
      return nullptr;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t written =
          ::write(kept->Descriptor(), buffer + done, static_cast<std::size_t>(got - done));
      if (written < 0 && errno == EINTR) continue;
      // A write of zero bytes leaves errno unset, so it is reported as ENOSPC.
      if (written <= 0) {
        error = FileError::System(FileAction::kKeepInput, "-", written < 0 ? errno : ENOSPC);
        return nullptr;
      }
      done += written;
    }
  }
  return kept;
}
