// Why a file could not be read or saved, as a value: what went wrong, the
// file, and what that kind needs to be told (the system's errno, the file's
// type, the plug-in's message id). Code below the commands returns one and
// forms no sentence; the command that reports it turns it into words once,
// with Sentence() or Reason(), so each sentence is written in one place.
//
//   FileError error = SaveFiles(files);
//   if (error) Error(MessageLine(error.Sentence()));
#ifndef QM_FILEIO_FILEERROR_H
#define QM_FILEIO_FILEERROR_H

#include <string>

enum class FileErrorKind : unsigned char {
  kNone,           // no error: the value is false
  kSystem,         // code: the errno of the call that failed
  kNotRegular,     // code: the st_mode of a FIFO, device, folder, ...
  kTooLarge,       // an input of 2 GiB or more, more than the plug-in reads
  kNoMemory,       // detail: the format the model was being written as
  kNotFormed,      // a writer could not produce the content it was given
  kPluginMessage,  // code: the plug-in's message id; detail: its text as shown
  kDescribed,      // detail: the sentence, formed where the error was found
                   // (what a safe save or a saver's plan says today)
  kReplacesInput,  // detail: how the save would replace an input of the run (RunInputs)
  kClaimed,        // path: a file an earlier save of the batch writes
};

// Whether the file was being read, saved or made as a folder, which decides
// the sentence's opening ("cannot save a.glb: ...", "cannot make the folder:
// ...").
enum class FileAction : unsigned char { kRead, kSave, kMakeFolder };

struct FileError {
  FileErrorKind kind = FileErrorKind::kNone;
  FileAction action = FileAction::kRead;
  std::string path;    // the file concerned; empty for one with no name
  int code = 0;        // errno, st_mode or message id, as the kind says
  std::string detail;  // as the kind says

  explicit operator bool() const { return kind != FileErrorKind::kNone; }

  static FileError System(FileAction action, std::string path, int errnoValue);
  static FileError NotRegular(FileAction action, std::string path, unsigned mode);
  static FileError TooLarge(std::string path);
  // Memory ran out while the model was written as `format` ("glTF") to
  // `path`, or to a stream when `path` is empty.
  static FileError NoMemory(std::string path, std::string format);
  static FileError NotFormed(std::string path);
  static FileError PluginMessage(std::string path, int id, std::string text);
  static FileError Described(FileAction action, std::string path, std::string sentence);
  // A save to `path` would replace an input of the run, as `how` says ("its
  // a.mtl would replace the input a.mtl").
  static FileError ReplacesInput(std::string path, std::string how);
  // `path` is written by the save of an earlier file of the batch.
  static FileError Claimed(std::string path);

  // The reason alone, to follow the file's name: "No space left on device",
  // "it is a FIFO, not a regular file", "its content could not be formed".
  std::string Reason() const;
  // The whole sentence: "cannot save out/a.glb: No space left on device",
  // "not enough memory to save a.glb as glTF"; a read's is its Reason(), as
  // the commands put the file's name before it themselves.
  std::string Sentence() const;
};

// "a folder", "a FIFO", "a character device", ... for a file's st_mode.
const char* FileKindName(unsigned mode);

#endif  // QM_FILEIO_FILEERROR_H
