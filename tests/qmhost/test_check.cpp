// `qmhost check`: every finding of the import's walk with its byte offset and
// record, the model the file describes, a count of what is not listed, and
// an exit status that only errors change; folders, a total over many files,
// and -q. The findings themselves are tested with the walk
// (tests/test_findings.cpp).
#include <sys/stat.h>
#include <unistd.h>

#include "QmhostRun.h"
#include "TestSupport.h"

namespace {

class CheckCommand : public TempFolderTest {};

TEST_F(CheckCommand, ListsFindingsPerFileAndExitsByErrors) {
  MshFile damaged = LaidOutFile();
  FirstMesh(damaged).vertexCount = 2;
  damaged.groups[0].levels[0].meshes.assign(25, FirstMesh(damaged));
  Write("damaged.msh", WriteMsh(damaged));
  MshFile noted = LaidOutFile();
  noted.trailer = {0, 0};
  Write("noted.msh", WriteMsh(noted));

  MshFile fire = LaidOutFile();
  fire.groups[0].hardpoints[0] = HardpointOf("fire", 30000);
  fire.groups[0].levels[0].red = 1e30f;
  Write("fire.msh", WriteMsh(fire));

  const Outcome clean = Qmhost("check noted.msh");
  EXPECT_EQ(clean.status, 0) << clean.out << clean.err;
  EXPECT_EQ(clean.out,
            "noted.msh: byte 833 (end of the last group): note: 2 bytes after the last group, "
            "which the import does not read\n"
            "noted.msh: model: 3 meshes, 2 materials, 7 vertices, 3 triangles, about 568 bytes\n"
            "noted.msh: 0 errors, 1 note (1 group, 1 detail level, 1 mesh, 1 hardpoint, "
            "835 bytes)\n");

  const Outcome run = Qmhost("check damaged.msh missing.msh noted.msh");
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("damaged.msh: byte 291, group 0, level 0, mesh 0 (mesh record): "
                         "error: 3 of the mesh's 6 triangle corners lie outside its vertices (the "
                         "first is index pool entry 2 at byte 257, vertex 2): 2 triangles left "
                         "out\n"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("damaged.msh: 5 more meshes with corners outside their vertices not "
                         "listed\ndamaged.msh: model: "),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("damaged.msh: 25 errors, 0 notes"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("missing.msh"), std::string::npos) << run.out;
  EXPECT_EQ(run.err, "qmhost: missing.msh: No such file or directory\n");
  EXPECT_NE(run.out.find("noted.msh: 0 errors, 1 note"), std::string::npos);

  // What the import cuts is an error, whatever the layout: the marker's
  // triangles past 16-bit indices. A cut name is a note.
  const Outcome cut = Qmhost("check fire.msh");
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.out.find("fire.msh: byte 277, group 0, level 0 (detail level record): note: the "
                         "level mesh's name of 47 characters is cut to the host's 31: "
                         "\"L00LD00#red 1000000015047466219\"\n"),
            std::string::npos)
      << cut.out;
  EXPECT_NE(cut.out.find("fire.msh: byte 644, group 0, hardpoint 0 (hardpoint record): error: "
                         "the marker \"#fire#\" reaches vertex 65536 here"),
            std::string::npos)
      << cut.out;
  EXPECT_NE(cut.out.find("fire.msh: 1 error, 1 note"), std::string::npos) << cut.out;

  EXPECT_EQ(Qmhost("check").status, 2);
  EXPECT_EQ(Qmhost("check --help").status, 0);
}

// A corpus: a clean file and a noted one, a damaged one (with a note too) a
// folder down, a link out of the folder, and an empty folder.
class CheckFolders : public CheckCommand {
 protected:
  void SetUp() override {
    CheckCommand::SetUp();
    ASSERT_EQ(::mkdir(Path("corpus").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("corpus/sub").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(Path("empty").c_str(), 0755), 0);
    Write("corpus/b.msh", WriteMsh(LaidOutFile()));
    MshFile noted = LaidOutFile();
    noted.trailer = {0, 0};
    Write("corpus/a.msh", WriteMsh(noted));
    MshFile damaged = noted;
    FirstMesh(damaged).vertexCount = 2;
    Write("corpus/sub/c.msh", WriteMsh(damaged));
    Write("outside.msh", WriteMsh(LaidOutFile()));
    ASSERT_EQ(::symlink("../outside.msh", Path("corpus/link.msh").c_str()), 0);
  }
};

TEST_F(CheckFolders, ChecksAFoldersFilesInNameOrderAndEndsWithATotal) {
  const Outcome top = Qmhost("check corpus");
  EXPECT_EQ(top.status, 0) << top.err;
  const std::size_t a = top.out.find("corpus/a.msh: 0 errors, 1 note");
  const std::size_t b = top.out.find("corpus/b.msh: clean");
  EXPECT_TRUE(a != std::string::npos && b != std::string::npos && a < b) << top.out;
  EXPECT_EQ(top.out.find("c.msh"), std::string::npos) << top.out;
  EXPECT_EQ(top.out.substr(top.out.rfind('\n', top.out.size() - 2) + 1),
            "2 files: 1 clean, 1 with notes, 0 damaged, 0 failed\n");
  EXPECT_EQ(top.err, "qmhost: corpus/link.msh: left out: a link to a file outside corpus\n");

  // The folders' folders with -r; a folder without files is a failure, as
  // in convert.
  const Outcome all = Qmhost("check -r corpus empty");
  EXPECT_EQ(all.status, 1);
  EXPECT_NE(all.out.find("corpus/sub/c.msh: 1 error, 1 note"), std::string::npos) << all.out;
  EXPECT_EQ(all.out.substr(all.out.rfind('\n', all.out.size() - 2) + 1),
            "4 files: 1 clean, 1 with notes, 1 damaged, 1 failed\n");
  EXPECT_NE(all.err.find("qmhost: empty: no .msh files in the folder or its folders\n"),
            std::string::npos)
      << all.err;
}

// -q leaves what is wrong: a damaged file's errors and count, and the total
// then; nothing at all when nothing is wrong, so a script's check of a
// sound corpus is silent. A file that can't be read is said as always.
TEST_F(CheckFolders, QuietLeavesOnlyWhatIsWrong) {
  const Outcome sound = Qmhost("-q check corpus");
  EXPECT_EQ(sound.status, 0);
  EXPECT_EQ(sound.out, "");
  EXPECT_EQ(sound.err, "");

  const Outcome damaged = Qmhost("check -q -r corpus missing.msh");
  EXPECT_EQ(damaged.status, 1);
  EXPECT_EQ(damaged.out,
            "corpus/sub/c.msh: byte 291, group 0, level 0, mesh 0 (mesh record): error: 3 of the "
            "mesh's 6 triangle corners lie outside its vertices (the first is index pool entry 2 "
            "at byte 257, vertex 2): 2 triangles left out\n"
            "corpus/sub/c.msh: 1 error, 1 note (1 group, 1 detail level, 1 mesh, 1 hardpoint, "
            "835 bytes)\n"
            "4 files: 1 clean, 1 with notes, 1 damaged, 1 failed\n");
  EXPECT_EQ(damaged.err, "qmhost: missing.msh: No such file or directory\n");
}

}  // namespace
