// The texts of the plug-in's message boxes. The plug-in shows them; a host
// that keeps them (qmhost, the C interface) tells them apart by their id
// rather than by a copy of their words.
#ifndef QM_PLUGINMESSAGES_H
#define QM_PLUGINMESSAGES_H

#include <initializer_list>
#include <string_view>

enum class PluginMessage {
  CouldNotOpen,     // the file could not be opened or loaded: the model is untouched
  OutOfMemory,      // memory ran out mid-import: the model holds what was read
  UnexpectedError,  // the import stopped on another exception
  FileProblem,      // the file's first problem, with its place (ImportReport::Message)
  Other,            // none of the plug-in's own
};

inline constexpr char kCouldNotOpenMessage[] = "Couldn't open the file";
inline constexpr char kOutOfMemoryMessage[] =
    "There is not enough memory to import the whole file. The model holds what was read until "
    "then.";
inline constexpr char kUnexpectedErrorMessage[] =
    "The import stopped on an unexpected error. The model holds what was read until then.";
// How the messages of a file's problems begin; its place follows. A file
// that ends early, one whose ranges reach outside their pools, a marker too
// big for 16-bit indices.
inline constexpr char kEndsEarlyMessageStart[] =
    "The file is damaged or incomplete: it ends inside ";
inline constexpr char kDamagedMessageStart[] = "The file is damaged: ";
inline constexpr char kMarkerMessageStart[] = "The marker built from ";

// Which of the plug-in's messages `text` is.
inline PluginMessage PluginMessageOf(std::string_view text) {
  if (text == kCouldNotOpenMessage) return PluginMessage::CouldNotOpen;
  if (text == kOutOfMemoryMessage) return PluginMessage::OutOfMemory;
  if (text == kUnexpectedErrorMessage) return PluginMessage::UnexpectedError;
  for (std::string_view start : {kEndsEarlyMessageStart, kDamagedMessageStart, kMarkerMessageStart})
    if (text.substr(0, start.size()) == start) return PluginMessage::FileProblem;
  return PluginMessage::Other;
}

#endif  // QM_PLUGINMESSAGES_H
