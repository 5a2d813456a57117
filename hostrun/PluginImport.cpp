#include "PluginImport.h"

#include <algorithm>
#include <memory>

#include "HostDialogs.h"
#include "MemoryLimit.h"
#include "PluginMessages.h"
#include "RegularFile.h"
#include "StandardInput.h"

namespace {

// The plug-in's dialog buffer: 255 characters and the NUL.
constexpr std::size_t kDialogPathCapacity = 256;

bool CouldNotOpen(const std::vector<std::string>& messages) {
  return std::any_of(messages.begin(), messages.end(), [](const std::string& message) {
    return PluginMessageOf(message) == PluginMessage::CouldNotOpen;
  });
}

}  // namespace

PluginImport ImportThroughPlugin(PlugIn& plugin, const std::optional<std::string>& file,
                                 std::uint64_t memoryLimit, AskForFileFunction ask) {
  PluginImport result;
  std::optional<std::string> answer = file;
  std::unique_ptr<TemporaryFile> standardInput;
  if (file) {
    result.file = *file;
    if (*file == "-") {
      standardInput = KeepStandardInput(result.error);
      if (!standardInput) return result;
      answer = standardInput->Path();
    }
  }

  // The plug-in is run whatever the file, as a host runs it: it opens only a
  // regular file, without waiting, and shows its one message for any other.
  // qmhost then says why.
  qmModelPtr model(qmModel_Create());
  qmModel_SetMemoryLimit(model.get(), memoryLimit);
  HostDialogs dialogs(answer, ask);
  const int returned = plugin.Run(model.get());
  result.messages = dialogs.TakeMessages();
  if (!dialogs.Chosen()) {
    if (dialogs.TooLong()) {
      result.error = FileError::Import(FileErrorKind::kPathTooLong, result.file,
                                       static_cast<int>(kDialogPathCapacity - 1));
    } else if (file) {
      result.error = FileError::Import(FileErrorKind::kDialogRefused, result.file);
    } else {
      result.cancelled = true;
      result.error = FileError::Import(FileErrorKind::kNotChosen, result.file);
    }
    return result;
  }
  if (!file) result.file = *dialogs.Chosen();
  // Nothing was read: no model to save, whatever the file turned into since
  // it was asked about. The plug-in leaves the model as it was when it could
  // not open the file, or when the file ends before its header does; a save
  // of that untouched model would replace a good output with an empty one.
  if (qmModel_GetChanged(model.get()) == 0) {
    if (CouldNotOpen(result.messages)) {
      const FileError problem = standardInput ? FileError() : InputProblem(result.file);
      result.error = problem ? problem
                             : FileError::Import(FileErrorKind::kPluginMessage, result.file,
                                                 static_cast<int>(PluginMessage::CouldNotOpen));
    } else {
      result.error = FileError::Import(FileErrorKind::kReadNothing, result.file);
    }
    return result;
  }
  result.limitNote = MemoryLimitNote(model.get(), memoryLimit);
  if (returned != 0)
    result.error = FileError::Import(FileErrorKind::kRunReturned, result.file, returned);
  result.model = std::move(model);
  return result;
}
