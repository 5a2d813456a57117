// `qmhost convert` over a corpus: the notes said once for the batch, the
// report of each file's outcome, inputs from a list, and shards that
// together are the whole batch.
#include <map>
#include <nlohmann/json.hpp>

#include "MshWriter.h"
#include "QmhostRun.h"
#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

class ConvertBatch : public TempFolderTest {
 protected:
  // Every file under `folder`, by its path inside it, with its bytes.
  std::map<std::string, std::string> Tree(const std::string& folder) const {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(Path(folder)))
      if (entry.is_regular_file())
        files[entry.path().lexically_relative(Path(folder)).string()] =
            ReadText(entry.path().string());
    return files;
  }

  // Files that differ in size and content, in a folder and its folder, one
  // cut short: a batch with damage, notes and outputs of several files.
  void WriteCorpus() {
    ASSERT_EQ(Shell("mkdir -p ships/old").status, 0);
    for (int n = 0; n < 9; ++n) {
      MshFile file = OneTriangle();
      file.vertices = NumberedVertices(3 + n);
      for (MshVertex& vertex : file.vertices) vertex.normal = {0, 0, 1};
      for (int v = 3; v < 3 + n; ++v) file.indices.push_back(static_cast<std::uint16_t>(v));
      file.indices.resize(file.indices.size() / 3 * 3);
      MshMesh& mesh = file.groups[0].levels[0].meshes[0];
      mesh.vertexCount = static_cast<std::uint32_t>(3 + n);
      mesh.triangleCount = static_cast<std::uint32_t>(file.indices.size() / 3);
      Write((n % 3 == 0 ? "ships/old/s" : "ships/s") + std::to_string(n) + ".msh", WriteMsh(file));
    }
    std::vector<std::uint8_t> cut = WriteMsh(OneTriangle());
    cut.resize(cut.size() - 10);
    Write("ships/cut.msh", cut);
  }

  static std::vector<nlohmann::json> Lines(const std::string& text) {
    std::vector<nlohmann::json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(nlohmann::json::parse(line));
    return lines;
  }
};

// File by file only what needs the user; a line per kind of note at the
// end, naming a few, with its remedy; everything with -v.
TEST_F(ConvertBatch, SaysNotesOnceForTheBatch) {
  for (int n = 0; n < 5; ++n) {
    MshFile file = OneTriangle();
    file.groups[0].levels[0].meshes[0].textureName = "t" + std::to_string(n) + ".tga";
    Write("s" + std::to_string(n) + ".msh", WriteMsh(file));
  }
  const std::string files = "s0.msh s1.msh s2.msh s3.msh s4.msh -d out";
  const Outcome normal = Qmhost("convert " + files);
  EXPECT_EQ(normal.status, 0);
  EXPECT_EQ(normal.err,
            "qmhost: textures not found for 5 files (t0.tga, t1.tga, t2.tga, \u2026): --textures "
            "DIR looks in more folders\n");

  const Outcome verbose = Qmhost("convert -v " + files);
  EXPECT_NE(verbose.err.find("qmhost: out/s3.glb: textures left out: t3.tga was not found beside "
                             "s3.msh\n"),
            std::string::npos)
      << verbose.err;
  EXPECT_EQ(verbose.err.substr(verbose.err.size() - normal.err.size()), normal.err);
  EXPECT_EQ(Qmhost("convert -q " + files).err, "");
}

TEST_F(ConvertBatch, ReportsEachFileAsJsonLines) {
  WriteCorpus();
  const Outcome run = Qmhost("convert -r ships missing.msh -d out --no-textures --report r.jsonl");
  EXPECT_EQ(run.status, 1);
  const std::vector<nlohmann::json> lines = Lines(ReadText(Path("r.jsonl")));
  ASSERT_EQ(lines.size(), 11u);
  std::map<std::string, std::string> written;
  for (const nlohmann::json& line : lines) {
    SCOPED_TRACE(line.dump());
    const std::string input = line.at("input");
    const std::string status = line.at("status");
    EXPECT_GE(line.at("seconds").get<double>(), 0.0);
    for (const std::string output : line.at("outputs")) written[output] = input;
    if (input == "missing.msh") {
      EXPECT_EQ(status, "failed");
      EXPECT_EQ(line.at("message").at("id"), "could_not_open");
      EXPECT_EQ(line.at("error"), "No such file or directory");
      EXPECT_TRUE(line.at("outputs").empty());
      EXPECT_TRUE(line.at("meshes").is_null());
    } else if (input == "ships/cut.msh") {
      EXPECT_EQ(status, "damaged");
      EXPECT_EQ(line.at("message").at("id"), "file_problem");
      EXPECT_EQ(line.at("message").at("text").get<std::string>().rfind("The file is damaged", 0),
                0u);
    } else {
      EXPECT_EQ(status, "converted");
      EXPECT_TRUE(line.at("message").is_null());
      EXPECT_EQ(line.at("meshes"), 2);  // the level's own and the one below it
      const int n = std::stoi(fs::path(input).stem().string().substr(1));
      EXPECT_EQ(line.at("vertices"), 3 + n);
      EXPECT_EQ(line.at("triangles"), (3 + n) / 3);
      EXPECT_EQ(line.at("notes"), nlohmann::json::array());
    }
  }
  // The outputs named are the files written, each of one input.
  std::map<std::string, std::string> listed;
  for (const auto& file : Tree("out")) listed["out/" + file.first] = "";
  EXPECT_EQ(written.size(), listed.size());
  for (const auto& file : listed) EXPECT_EQ(written.count(file.first), 1u) << file.first;

  // To standard output, the count goes to standard error.
  const Outcome out = Qmhost("convert ships/s1.msh -d again --level 1 --report -");
  EXPECT_EQ(out.status, 1);
  ASSERT_EQ(Lines(out.out).size(), 1u);
  EXPECT_EQ(Lines(out.out)[0].at("error"),
            "cannot save again/s1.glb: no group has detail level 1 (the levels are 0)");
  EXPECT_NE(out.err.find("1 file: 0 converted cleanly"), std::string::npos) << out.err;
}

// N shards of a batch, each run on its own, write what the whole batch
// writes, byte for byte, each file in one shard only.
TEST_F(ConvertBatch, ShardsTogetherAreTheWholeBatch) {
  WriteCorpus();
  ASSERT_EQ(Qmhost("convert -r ships -d whole --to obj").status, 1);
  const std::map<std::string, std::string> whole = Tree("whole");
  std::map<std::string, std::string> together;
  for (int k = 0; k < 3; ++k) {
    const std::string part = "part" + std::to_string(k);
    const Outcome run = Qmhost("convert -r ships --to obj --shard " + std::to_string(k) + "/3 -d " +
                               part + " --report " + part + ".jsonl");
    EXPECT_NE(run.status, 2) << run.err;
    EXPECT_EQ(Lines(ReadText(Path(part + ".jsonl"))).size(), k == 0 ? 4u : 3u);
    for (const auto& file : Tree(part))
      EXPECT_TRUE(together.insert(file).second) << file.first << " in two shards";
  }
  EXPECT_EQ(together, whole);

  // More shards than files: some are empty, and that is no failure.
  const Outcome empty = Qmhost("convert -r ships --shard 11/12 -d none");
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out,
            "0 files: 0 converted cleanly, 0 damaged (converted with a message), 0 "
            "failed\n");
}

TEST_F(ConvertBatch, TakesFilesFromAList) {
  WriteCorpus();
  ASSERT_EQ(Shell("mkdir lists && cp ships/s1.msh 'odd\nname.msh'").status, 0);
  // Lines: blank ones left out, names from the current folder, not the list's.
  WriteText("lists/names", "ships/s1.msh\n\nships/old/s3.msh\n");
  const Outcome lines = Qmhost("convert ships/s2.msh --files-from - -d lines", Path("lists/names"));
  EXPECT_EQ(lines.status, 0) << lines.err;
  EXPECT_EQ(Listing("lines"), (std::vector<std::string>{"s1.glb", "s2.glb", "s3.glb"}));

  // NUL-separated, a name with a line end in it.
  WriteText("lists/nul", std::string("odd\nname.msh\0ships/s4.msh\0", 27));
  const Outcome nul = Qmhost("convert --files-from lists/nul -0 -d nul");
  EXPECT_EQ(nul.status, 0) << nul.err;
  EXPECT_EQ(Listing("nul"), (std::vector<std::string>{"odd\nname.glb", "s4.glb"}));
}

TEST_F(ConvertBatch, RefusesBadShardsAndLists) {
  const std::string ship = ReadText(Write("ship.msh", WriteMsh(OneTriangle())));
  const struct {
    const char* options;
    const char* says;
  } cases[] = {
      {"ship.msh --shard 3/3", "K counts from 0, so it is below N: 0/3 to 2/3"},
      {"ship.msh --shard 0/0", "N is the number of parts, at least 1"},
      {"ship.msh --shard 1", "expected K/N"},
      {"ship.msh --shard -1/2", "expected K/N"},
      {"ship.msh -0", "--null requires --files-from"},
      {"--files-from nothing.txt", "nothing.txt: cannot read the list of files: No such file"},
      {"", "convert: FILE or --files-from LIST is required"},
      {"ship.msh --report no/such/r.jsonl", "cannot write the report: No such file"},
      {"ship.msh --report ship.msh", "ship.msh: not the report: it would replace the input"},
  };
  for (const auto& bad : cases) {
    SCOPED_TRACE(bad.options);
    const Outcome run = Qmhost(std::string("convert ") + bad.options);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find(bad.says), std::string::npos) << run.err;
    EXPECT_FALSE(Exists(Path("ship.glb")));
    EXPECT_EQ(ReadText(Path("ship.msh")), ship);
  }
}

}  // namespace
