// qmhost's command line as a user meets it: a table of command lines with
// the exit status and the standard error each must give. Every line on
// standard error is "qmhost: ..." (or the dialog's), whichever command says
// it, and standard output carries only a command's result.
#include <sstream>

#include "QmhostRun.h"
#include "TestSupport.h"

namespace {

// Fixture that gives every test two inputs in its temporary folder: s.msh, a whole one-triangle
// model, and cut.msh, the same bytes cut short.
class CommandLine : public TempFolderTest {
 protected:
  void SetUp() override {
    TempFolderTest::SetUp();
    // s.msh is the input for most cases; the expected texture note about a.tga comes from its
    // mesh, whose texture is not beside it.
    Write("s.msh", WriteMsh(OneTriangle()));
    std::vector<std::uint8_t> cut = WriteMsh(OneTriangle());
    // Dropping the last 10 bytes makes the reader stop inside the first mesh record, which gives
    // the message in kCut; a different cut would change the byte and the record named there.
    cut.resize(cut.size() - 10);
    Write("cut.msh", cut);
  }
};

// The commands in the order the "no command" message lists them; it is shared so that the
// frobnicate, -v frobnicate and help nope cases stay alike.
const char kCommands[] = "import, convert, check, render, plugins";
// The plug-in's message for cut.msh, quotes included, because qmhost quotes the plug-in's words as
// they are; it is expected for a file argument and for standard input alike.
const char kCut[] =
    "\"The file is damaged or incomplete: it ends inside the mesh record of group 0, level 0, "
    "mesh 0 (byte 229). The model holds what was read before that point.\"";

// -o - writes no binary save or picture onto a terminal, before any work
// (the module is not even looked at); text still goes there. The terminal
// is a pseudo-terminal of script's.
TEST_F(CommandLine, BinaryIsNotWrittenToATerminal) {
  // script gives qmhost a pseudo-terminal (-q keeps script quiet, -e returns the child's status,
  // -c runs the command, /dev/null takes the typescript); where script fails, the test is skipped
  // rather than failed.
  if (Shell("script -qec true /dev/null").status != 0) GTEST_SKIP() << "script can't run here";
  const struct {
    const char* args;
    int status;
    // Only a substring is checked, because the terminal shows standard output and standard error
    // together and the shell's own bytes may surround them.
    const char* shown;  // what the terminal shows, in part
  } cases[] = {
      {"import s.msh -o - --to glb --plugin none.so", 2,
       "qmhost: binary glTF is not written to a terminal: redirect standard output (-o - > "
       "out.glb) or name a file (-o out.glb)"},
      {"render s.msh -o - --to png --plugin none.so", 2,
       "qmhost: the picture is not written to a terminal: redirect standard output (-o - > "
       "out.png) or name a file (-o out.png)"},
      {"render s.msh -o - --to jpg --plugin none.so", 2, "(-o out.jpg)"},
      {"import s.msh -o - --to json -q", 0, "\"format\":\"qmhost-model\""},
      {"import s.msh -o - --to gltf -q", 0, "\"asset\":{"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    // The arguments go inside single quotes, so no case may hold a quote of its own; run.out is
    // everything the terminal showed, both streams mixed.
    const Outcome run = Shell("script -qec '" + QmhostPath() + " " + c.args + "' /dev/null");
    EXPECT_EQ(run.status, c.status) << run.out;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
    if (c.status != 0) {
      // A refusal must be one line and nothing else: find returns the first "\r\n", so it can only
      // equal size - 2 when the terminal's sole line end is the one closing the message.
      EXPECT_EQ(run.out.find("\r\n"), run.out.size() - 2) << run.out;
    }
  }
}

// Each case is a whole command line with its exit status (0 done, 1 a file failed, 2 a usage
// error) and its complete standard error.
TEST_F(CommandLine, EachLineGivesItsStatusAndWord) {
  const struct {
    const char* args;
    int status;
    // For "qmhost: import: --up: x not in {y,z}..." only the text before the dots must begin
    // standard error; the rest is the option parser's and may vary.
    std::string err;  // all of standard error; "..." at its end: what it begins with
    // Standard input defaults to /dev/null, so a command that reads it sees at once an empty
    // stream; only the "import -" case feeds it cut.msh.
    const char* input = "/dev/null";
  } cases[] = {
      // Words that are no command or option are named.
      {"", 2, std::string("qmhost: runs the Velun") + "..."},
      {"frobnicate", 2,
       std::string("qmhost: no command frobnicate; the commands are ") + kCommands +
           " (qmhost --help tells more)\n"},
      {"-v frobnicate", 2,
       std::string("qmhost: no command frobnicate; the commands are ") + kCommands +
           " (qmhost --help tells more)\n"},
      {"--bogus", 2, "qmhost: no such option or argument: --bogus (qmhost --help tells more)\n"},
      {"import --bogus s.msh", 2,
       "qmhost: import: no such option or argument: --bogus (qmhost import --help tells more)\n"},
      {"convert", 2,
       "qmhost: convert: FILE or --files-from LIST is required (qmhost convert --help tells "
       "more)\n"},
      {"help nope", 2,
       std::string("qmhost: no command nope; the commands are ") + kCommands + "\n"},
      {"help", 0, ""},
      {"help render", 0, ""},
      // Outputs a format can't be, and options a format has no use for.
      {"import s.msh -o m.txt", 2,
       "qmhost: m.txt: cannot save as this: the extension must be .json, .glb, .gltf or .obj (or "
       "--to FORMAT)\n"},
      {"import s.msh -o m.glb --to obj", 2, "qmhost: m.glb: its extension names glb, --to obj\n"},
      {"import s.msh -o -", 2,
       "qmhost: -o - writes to standard output in the format --to names: json, glb, gltf or obj\n"},
      {"import s.msh -o - --to obj", 2,
       "qmhost: a save as OBJ is 2 files and can't go to standard output\n"},
      {"import s.msh -o m.obj --flat", 2,
       "qmhost: --flat shapes glTF's nodes; OBJ has no such choice\n"},
      {"convert s.msh --to json --flat", 2,
       "qmhost: --flat shapes glTF's nodes; JSON has no such choice\n"},
      {"import s.msh --flat", 2, "qmhost: --flat shapes a save; without -o nothing is saved\n"},
      {"import s.msh --level 1", 2, "qmhost: --level shapes a save; without -o nothing is saved\n"},
      {"import s.msh -o m.json --up z", 2,
       "qmhost: --up turns the axes of glTF and OBJ; JSON has no such choice\n"},
      {"convert s.msh --to json --level all", 2,
       "qmhost: --level picks the detail levels of glTF and OBJ; JSON has no such choice\n"},
      {"convert s.msh --to json --level-files", 2,
       "qmhost: --level-files writes glTF's and OBJ's detail levels to files of their own; JSON "
       "has no such choice\n"},
      {"import s.msh -o m.glb --msft-lod", 2,
       "qmhost: --msft-lod shapes the levels of --level all; give it with --level all\n"},
      {"import s.msh -o m.obj --level all --msft-lod", 2,
       "qmhost: --msft-lod shapes glTF's detail levels; OBJ has no such choice\n"},
      {"import s.msh -o m.json --no-textures", 2,
       "qmhost: --textures and --no-textures choose the images of glTF and OBJ; JSON has no such "
       "choice\n"},
      {"import s.msh -o - --to glb --level-files", 2,
       "qmhost: --level-files writes a file per level and can't go to standard output\n"},
      {"import s.msh -o m.glb --level 1 --level-files", 2,
       "qmhost: import: --level excludes --level-files (qmhost import --help tells more)\n"},
      {"convert s.msh --textures . --no-textures", 2,
       "qmhost: convert: --textures excludes --no-textures (qmhost convert --help tells more)\n"},
      {"convert s.msh --textures none", 2,
       "qmhost: convert: --textures: Directory does not exist: none (qmhost convert --help tells "
       "more)\n"},
      {"import s.msh -o m.glb --up x", 2, "qmhost: import: --up: x not in {y,z}..."},
      {"render s.msh -o r.png --level top", 2,
       "qmhost: render: --level: expected a level number from 0, or all (qmhost render --help "
       "tells more)\n"},
      {"convert s.msh -j 0", 2, "qmhost: convert: --jobs: Value 0 not in range 1 to 256..."},
      // A level no group has is a usage error where one file is named.
      {"import s.msh -o m.glb --level 2", 2,
       "qmhost: s.msh: no group has detail level 2 (the levels are 0); m.glb was not written\n"},
      {"render s.msh -o r.png --level 2", 2,
       "qmhost: s.msh: no group has detail level 2 (the levels are 0)\n"},
      {"import s.msh --to glb", 2, "qmhost: --to shapes a save; without -o nothing is saved\n"},
      {"import s.msh --to png -o m.png", 2,
       "qmhost: import: --to: png not in {json,glb,gltf,obj}..."},
      {"render s.msh -o r.bmp", 2,
       "qmhost: r.bmp: cannot save a picture as this: the extension must be .png, .jpg or .jpeg "
       "(or --to FORMAT)\n"},
      {"render s.msh -o -", 2,
       "qmhost: -o - writes the picture to standard output in the format --to names: png or jpg\n"},
      {"convert -", 2,
       "qmhost: convert reads files and folders; for standard input, qmhost import - -o OUT\n"},
      // Modules that are no plug-in are never loaded.
      {"import s.msh --plugin s.msh", 2,
       "qmhost: s.msh: cannot load the plug-in module: it is no ELF file\n"},
      {"import s.msh --plugin " QM_BINARY_DIR "/libqmModelLib.so", 2,
       "qmhost: " QM_BINARY_DIR "/libqmModelLib.so: cannot load the plug-in module: it does not "
       "export CreatePlugIn\n"},
      {"render s.msh -o r.png --plugin none.so", 2,
       "qmhost: none.so: cannot load the plug-in module: No such file or directory\n"},
      // A file's failures name the file; the plug-in's word is quoted as its own.
      {"import missing.msh", 1,
       "qmhost: missing.msh: \"Couldn't open the file\"\n"
       "qmhost: missing.msh: No such file or directory\n"},
      {"import missing.msh -o k.glb", 1,
       "qmhost: missing.msh: \"Couldn't open the file\"\n"
       "qmhost: missing.msh: No such file or directory; k.glb was not written\n"},
      {"import cut.msh -o c.json", 1, std::string("qmhost: cut.msh: ") + kCut + "\n"},
      {"-q import cut.msh -o c.json", 1, std::string("qmhost: cut.msh: ") + kCut + "\n"},
      {"render cut.msh -o c.png", 1, std::string("qmhost: cut.msh: ") + kCut + "\n"},
      {"check missing.msh", 1, "qmhost: missing.msh: No such file or directory\n"},
      {"import - -o c.json", 1, std::string("qmhost: (standard input): ") + kCut + "\n", "cut.msh"},
      // Quiet says nothing but errors, verbose says what went well.
      {"-q import s.msh -o m.glb", 0, ""},
      {"import s.msh -o m.glb -q", 0, ""},
      {"import s.msh -o m.glb", 0,
       "qmhost: m.glb: textures left out: a.tga was not found beside s.msh\n"},
      {"import s.msh -o m.glb --no-textures", 0, ""},
      {"-v import s.msh -o m.glb", 0,
       "qmhost: " QM_BINARY_DIR "/qmMSH2030Vimporter.so: import plug-in \"Velun 2030V Mesh...\"\n"
       "qmhost: s.msh: saved m.glb\n"
       "qmhost: m.glb: textures left out: a.tga was not found beside s.msh\n"},
      {"convert s.msh -v", 0,
       "qmhost: " QM_BINARY_DIR "/qmMSH2030Vimporter.so: import plug-in \"Velun 2030V Mesh...\"\n"
       "qmhost: s.glb: textures left out: a.tga was not found beside s.msh\n"
       "qmhost: s.msh: converted to s.glb\n"
       "qmhost: textures not found for 1 file (a.tga): --textures DIR looks in more folders\n"},
      {"-q convert s.msh", 0, ""},
      {"-q convert s.msh cut.msh", 1,
       std::string("qmhost: cut.msh: ") + kCut +
           "\nqmhost: cut.msh: saved what was read as cut.glb\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const Outcome run = Qmhost(c.args, c.input);
    EXPECT_EQ(run.status, c.status) << run.err;
    // The dots mark a prefix only at the very end: the -v case has "Mesh..." inside its text, so
    // that whole standard error is still compared exactly.
    const std::size_t dots = c.err.rfind("...");
    if (dots != std::string::npos && dots + 3 == c.err.size()) {
      // rfind from position 0 returns 0 only when run.err starts with the prefix.
      EXPECT_EQ(run.err.rfind(c.err.substr(0, dots), 0), 0u) << run.err;
    } else {
      // Exact comparison, so an empty expectation means quiet cases must print nothing on standard
      // error at all.
      EXPECT_EQ(run.err, c.err);
    }
    // Bare `qmhost` shows the help before its word.
    if (*c.args == '\0') continue;
    // Every line of standard error, prefix cases included, must start "qmhost: ", whichever
    // command or plug-in caused it.
    std::istringstream lines(run.err);
    for (std::string line; std::getline(lines, line);) {
      EXPECT_EQ(line.rfind("qmhost: ", 0), 0u) << line;
    }
  }
}

// The dialog's prompts go to standard error, so what is redirected holds the
// tree alone: `echo s | qmhost import > tree.txt`.
TEST_F(CommandLine, StandardOutputHoldsOnlyTheResult) {
  // The dialog reads "s" as the file to open, a path relative to the temporary folder.
  WriteText("answer.txt", "s\n");
  // The braces make the redirect apply to qmhost's standard output alone; Shell still captures
  // standard error, where the prompt is looked for.
  const Outcome run = Shell("{ " + QmhostPath() + " import > tree.txt; }", Path("answer.txt"));
  EXPECT_EQ(run.status, 0) << run.err;
  // The saved tree must start at its first line, so no prompt text may have reached standard
  // output ahead of it.
  EXPECT_EQ(ReadText(Path("tree.txt")).rfind("model: 2 meshes, 1 material\n  group 0\n", 0), 0u)
      << ReadText(Path("tree.txt")) << run.err;
  EXPECT_NE(run.err.find("File (empty to cancel): "), std::string::npos);
  // Under -q convert's summary is left out too, so standard output is empty; without -q the count
  // is its single line.
  EXPECT_EQ(Qmhost("-q convert s.msh").out, "");
  EXPECT_EQ(Qmhost("convert s.msh").out,
            "1 file: 1 converted cleanly, 0 damaged (converted with a message), 0 failed\n");
}

}  // namespace
