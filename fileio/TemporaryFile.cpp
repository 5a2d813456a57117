/*
 * Creates a file with fileio::CreateTemporary inside a folder held open, so the cleanup signal
 * handler removes it too; the destructor closes, unlinks and releases it.
 */
#include "TemporaryFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "Temporaries.h"

TemporaryFile::TemporaryFile(const std::string& folder) {
  fileio::InstallCleanup();
  folder_ = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0) {
    error_ = FileError::System(FileAction::kMakeTemporary, folder, errno);
    return;
  }
  fileio::Slot* slot = nullptr;
  fd_ = fileio::CreateTemporary(folder_, slot, name_);
  if (fd_ < 0) {
    error_ = FileError::System(FileAction::kMakeTemporary, folder, errno);
    return;
  }
  slot_ = slot;
  path_ = (folder.empty() || folder.back() == '/' ? folder : folder + "/") + name_;
}

TemporaryFile::~TemporaryFile() {
  if (fd_ >= 0) ::close(fd_);
  // slot_ is set only once the file exists, so after a failed construction nothing is unlinked.
  if (slot_ != nullptr) {
    ::unlinkat(folder_, name_.c_str(), 0);
    fileio::Release(static_cast<fileio::Slot*>(slot_));
  }
  if (folder_ >= 0) ::close(folder_);
}
