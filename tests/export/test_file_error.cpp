// Why a file could not be read or saved, told in one sentence each: the
// errors that only a failing stream or a failed rename reach, which the runs
// of qmhost seldom show.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "FileError.h"

namespace {

// Each case pairs a FileError with the exact text that Sentence() must give. A default FileError
// gives an empty sentence. A kRead error gives only the C library's message for its errno, while
// the other actions put their own wording first. Note that the kRead and kMakeFolder sentences
// leave the path out, but kMakeTemporary names its folder.
TEST(FileError, FormsEachSentenceFromItsValue) {
  FileError partly = FileError::System(FileAction::kSave, "out/a.obj", EXDEV);
  // Each entry is a path, a flag and a kept copy of the old content. In the expected sentence, a
  // false flag reads "already replaced by the new file", with the kept copy named when there is
  // one. A true flag reads "already written and could not be removed". The entries follow the main
  // sentence, joined by "; " in list order.
  partly.leftChanged = {{"out/a.mtl", false, "out/.qmhost-Ab3dE5gH"},
                        {"out/a.png", true, ""},
                        {"out/b.png", false, ""}};
  // The OverGlb case shows how sizes are turned into MiB: 5 << 30 bytes is 5368709120, which
  // divided by 1048576 gives the 5120 in its sentence.
  const struct {
    FileError error;
    const char* sentence;
  } cases[] = {
      {FileError(), ""},
      {FileError::System(FileAction::kRead, "a.msh", ENOENT), "No such file or directory"},
      {FileError::System(FileAction::kMakeFolder, "out", EACCES),
       "cannot make the folder: Permission denied"},
      {FileError::System(FileAction::kMakeTemporary, "/tmp", ENOSPC),
       "cannot make a temporary file in /tmp: No space left on device"},
      {FileError::System(FileAction::kKeepInput, "-", ENOSPC),
       "cannot keep it in a temporary file: No space left on device"},
      {FileError::System(FileAction::kList, "in", EACCES),
       "cannot list the folder: Permission denied"},
      {FileError::NotRegular(FileAction::kSave, "a.glb", S_IFIFO),
       "cannot save a.glb: it is a FIFO, not a regular file"},
      {partly,
       "cannot save out/a.obj: Invalid cross-device link; out/a.mtl was already replaced by the "
       "new file, its old content is kept as out/.qmhost-Ab3dE5gH; out/a.png was already "
       "written and could not be removed; out/b.png was already replaced by the new file"},
      {FileError::NoMemory("a.glb", "glTF"), "not enough memory to save a.glb as glTF"},
      {FileError::NoMemory("", "glTF"), "not enough memory to write the model as glTF"},
      {FileError::NotFormed("a.glb"), "cannot save a.glb: its content could not be formed"},
      {FileError::NotFormed("", "OBJ"), "the OBJ content could not be formed"},
      {FileError::ManyFiles(2, "OBJ"), "a save as OBJ is 2 files and can't go to standard output"},
      {FileError::Save(FileErrorKind::kStreamFailed, ""),
       "the model could not be written to standard output"},
      {FileError::Save(FileErrorKind::kNotStaged, ""), "cannot save: nothing was written"},
      {FileError::NoLevel("a.glb", 3, "0 and 1"),
       "cannot save a.glb: no group has detail level 3 (the levels are 0 and 1)"},
      {FileError::OverGlb("a.glb", std::uint64_t{5} << 30),
       "cannot save a.glb: the model needs 5120 MiB, more than the 4 GiB a .glb holds (a .gltf "
       "holds more)"},
      {FileError::Claimed("out/a.glb"), "out/a.glb is already the output of an earlier file"},
      {FileError::Import(FileErrorKind::kPathTooLong, "a.msh", 255),
       "the path is longer than the 255 characters the plug-in's dialog takes"},
      {FileError::Import(FileErrorKind::kRunReturned, "a.msh", 3), "the plug-in's run returned 3"},
  };
  // The sentences are compared whole, so any change in wording or punctuation fails its case.
  for (const auto& c : cases) EXPECT_EQ(c.error.Sentence(), c.sentence);
}

}  // namespace
