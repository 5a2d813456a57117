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

#include <cstdint>
#include <string>
#include <vector>

enum class FileErrorKind : unsigned char {
  kNone,           // no error: the value is false
  kSystem,         // code: the errno of the call that failed
  kNotRegular,     // code: the st_mode of a FIFO, device, folder, ...
  kTooLarge,       // an input of 2 GiB or more, more than the plug-in reads
  kNoMemory,       // detail: the format the model was being written as
  kNotFormed,      // a writer could not produce the content it was given; detail: the
                   // format's title when the content went to a stream
  kReadOnly,       // a file of the save the user may not write
  kSameFile,       // detail: the file of the save that `path` is another name of
  kTemporaryGone,  // detail: the name of the save's temporary that another file replaced
  kNotStaged,      // a staged save placed with nothing written
  kNameTaken,      // a shared file's name that a file of other bytes took meanwhile
  kNoLevel,        // code: the detail level asked for; detail: the levels there are ("0 and 1")
  kOverGlb,        // bytes: what the model needs, past the 4 GiB a .glb counts
  kManyFiles,      // code: the files of a save that was to go to a stream; detail: the format
  kStreamFailed,   // the stream the model was written to failed
  kReplacesInput,  // detail: how the save would replace an input of the run (RunInputs)
  kClaimed,        // path: a file an earlier save of the batch writes
  // What the plug-in's run says of the file it was to read.
  kPluginMessage,  // code: the PluginMessage it showed (CouldNotOpen: it read nothing)
  kPathTooLong,    // code: the characters the plug-in's dialog takes
  kDialogRefused,  // the plug-in's dialog did not take the path
  kNotChosen,      // no file was chosen in the dialog
  kReadNothing,    // the plug-in's run left the model as it was
  kRunReturned,    // code: what the plug-in's run returned, not 0
};

// A file of a save already in place when a later one could not be, and not
// put back as it was.
struct FileLeftChanged {
  std::string path;
  bool created = false;  // a new file that could not be removed again
  std::string keptAs;    // where the replaced file's content is kept, if anywhere
};

// Whether the file was being read, saved or made as a folder, which decides
// the sentence's opening ("cannot save a.glb: ...", "cannot make the folder:
// ...").
// kMakeTemporary: path is the folder; kKeepInput: standard input was being
// copied to a temporary file; kList: path is a folder being listed.
enum class FileAction : unsigned char {
  kRead,
  kSave,
  kMakeFolder,
  kMakeTemporary,
  kKeepInput,
  kList
};

struct FileError {
  FileErrorKind kind = FileErrorKind::kNone;
  FileAction action = FileAction::kRead;
  std::string path;    // the file concerned; empty for one with no name
  int code = 0;        // errno, st_mode or message id, as the kind says
  std::string detail;  // as the kind says
  std::uint64_t bytes = 0;
  // With kSystem on a save: the files already in place that stay changed.
  std::vector<FileLeftChanged> leftChanged;

  explicit operator bool() const { return kind != FileErrorKind::kNone; }

  static FileError System(FileAction action, std::string path, int errnoValue);
  static FileError NotRegular(FileAction action, std::string path, unsigned mode);
  static FileError TooLarge(std::string path);
  // Memory ran out while the model was written as `format` ("glTF") to
  // `path`, or to a stream when `path` is empty.
  static FileError NoMemory(std::string path, std::string format);
  // Content a writer could not form, for `path`; for a stream, `path` is
  // empty and `format` the title of what was written ("glTF").
  static FileError NotFormed(std::string path, std::string format = std::string());
  static FileError Save(FileErrorKind kind, std::string path, std::string detail = std::string());
  // No group has detail level `level`; `levels` lists those there are.
  static FileError NoLevel(std::string path, int level, std::string levels);
  static FileError OverGlb(std::string path, std::uint64_t needed);
  static FileError ManyFiles(std::size_t count, std::string format);
  static FileError Import(FileErrorKind kind, std::string path, int code = 0);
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

 private:
  static FileError Make(FileErrorKind kind, FileAction action, std::string path, int code,
                        std::string detail);
};

// "a folder", "a FIFO", "a character device", ... for a file's st_mode.
const char* FileKindName(unsigned mode);

#endif  // QM_FILEIO_FILEERROR_H
