// `qmhost plugins`: the plug-in modules of a folder with their kind and
// title. A library that is no plug-in is never loaded (its start-up code
// would run in qmhost); -v says why it was skipped.
#include <elf.h>

#include <cstring>

#include "QmhostRun.h"
#include "TestSupport.h"

namespace {

class Plugins : public TempFolderTest {};

// Makes the sections of the 64-bit ELF file `bytes` named `symbols` and
// `names` a dynamic symbol table and its string table, as the section headers
// tell them; the loader reads neither.
void MakeSymbolTable(std::string& bytes, const char* symbols, const char* names) {
  Elf64_Ehdr header;
  ASSERT_GE(bytes.size(), sizeof header);
  std::memcpy(&header, bytes.data(), sizeof header);
  ASSERT_EQ(header.e_ident[EI_CLASS], ELFCLASS64);
  ASSERT_EQ(header.e_shentsize, sizeof(Elf64_Shdr));
  ASSERT_LE(header.e_shoff + std::uint64_t{header.e_shnum} * sizeof(Elf64_Shdr), bytes.size());
  const auto section = [&](std::size_t n) {
    Elf64_Shdr shdr;
    std::memcpy(&shdr, bytes.data() + header.e_shoff + n * sizeof shdr, sizeof shdr);
    return shdr;
  };
  const Elf64_Shdr sectionNames = section(header.e_shstrndx);
  std::size_t symbolIndex = 0;
  std::size_t nameIndex = 0;
  for (std::size_t n = 0; n < header.e_shnum; ++n) {
    const char* name = bytes.data() + sectionNames.sh_offset + section(n).sh_name;
    if (std::strcmp(name, symbols) == 0) symbolIndex = n;
    if (std::strcmp(name, names) == 0) nameIndex = n;
  }
  ASSERT_NE(symbolIndex, 0u);
  ASSERT_NE(nameIndex, 0u);
  Elf64_Shdr table = section(symbolIndex);
  table.sh_type = SHT_DYNSYM;
  table.sh_link = static_cast<Elf64_Word>(nameIndex);
  table.sh_entsize = sizeof(Elf64_Sym);
  std::memcpy(bytes.data() + header.e_shoff + symbolIndex * sizeof table, &table, sizeof table);
  Elf64_Shdr strings = section(nameIndex);
  strings.sh_type = SHT_STRTAB;
  std::memcpy(bytes.data() + header.e_shoff + nameIndex * sizeof strings, &strings, sizeof strings);
}

// A library is a plug-in module by what the loader finds in it: its dynamic
// segment and the hash table there (GNU's or the older one). A second symbol
// table that only a section header names, forged to hold CreatePlugIn, does
// not make one, and the library's start-up code never runs.
TEST_F(Plugins, FindsTheFactoryAsTheLoaderDoes) {
  WriteText("lib.cpp",
            "#include <cstdio>\n"
            "__attribute__((constructor)) static void Mark() { std::fopen(\"loaded\", \"w\"); }\n"
            "extern \"C\" void* FACTORY() { return nullptr; }\n");
  ASSERT_EQ(Shell("c++ -shared -fPIC -DFACTORY=CreatePlugIn -Wl,--hash-style=gnu -o gnu.so lib.cpp "
                  "&& c++ -shared -fPIC -DFACTORY=CreatePlugIn -Wl,--hash-style=sysv -o sysv.so "
                  "lib.cpp && c++ -shared -fPIC -DFACTORY=CreatePlugIx -o forged.so lib.cpp && "
                  "objcopy --dump-section .dynsym=symbols --dump-section .dynstr=names forged.so")
                .status,
            0);
  std::string names = ReadText(Path("names"));
  const std::size_t factory = names.find("CreatePlugIx");
  ASSERT_NE(factory, std::string::npos);
  names[factory + 11] = 'n';
  WriteText("names", names);
  ASSERT_EQ(Shell("objcopy --add-section .forged=symbols --add-section .forgedstr=names "
                  "forged.so")
                .status,
            0);
  ASSERT_EQ(::mkdir(Path("forged").c_str(), 0755), 0);
  std::string forged = ReadText(Path("forged.so"));
  MakeSymbolTable(forged, ".forged", ".forgedstr");
  WriteText("forged/lib.so", forged);

  Write("s.msh", WriteMsh(OneTriangle()));
  for (const char* module : {"gnu.so", "sysv.so"}) {
    SCOPED_TRACE(module);
    const Outcome found = Qmhost(std::string("import s.msh -o s.glb --plugin ") + module);
    EXPECT_EQ(found.status, 2);
    EXPECT_EQ(found.err, std::string("qmhost: ") + module +
                             ": cannot load the plug-in module: its CreatePlugIn gave no object\n");
    EXPECT_TRUE(Exists(Path("loaded")));
    ::unlink(Path("loaded").c_str());
  }
  const Outcome listed = Qmhost("plugins -v forged");
  EXPECT_EQ(listed.err,
            "qmhost: forged/lib.so: skipped: it does not export CreatePlugIn\n"
            "qmhost: no plug-in modules in forged\n");
  const Outcome import = Qmhost("import s.msh -o s.glb --plugin forged/lib.so");
  EXPECT_EQ(import.status, 2);
  EXPECT_EQ(import.err,
            "qmhost: forged/lib.so: cannot load the plug-in module: it does not export "
            "CreatePlugIn\n");
  EXPECT_FALSE(Exists(Path("loaded")));
}

TEST_F(Plugins, ListsOnlyPluginModulesAndNeverLoadsTheRest) {
  const std::string built = std::string(QM_BINARY_DIR) + "/";
  ASSERT_EQ(std::system(("ln -s " + built + "qmMSH2030Vimporter.so " + Path("mesh.so")).c_str()),
            0);
  ASSERT_EQ(std::system(("ln -s " + built + "libqmModelLib.so " + Path("lib.so")).c_str()), 0);
  ASSERT_EQ(std::system(("echo junk > " + Path("broken.so")).c_str()), 0);
  ASSERT_EQ(std::system(("echo text > " + Path("notes.txt")).c_str()), 0);
  ASSERT_EQ(::mkfifo(Path("fifo.so").c_str(), 0644), 0);
  // A library whose start-up code would leave a mark, were it loaded.
  WriteText("marker.cpp",
            "#include <cstdio>\n"
            "__attribute__((constructor)) static void Mark() { std::fopen(\"loaded\", \"w\"); }\n");
  ASSERT_EQ(Shell("c++ -shared -fPIC -o marker.so marker.cpp").status, 0);

  const Outcome run = Qmhost("plugins .");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "./mesh.so: import plug-in \"Velun 2030V Mesh...\"\n");
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(Exists(Path("loaded")));

  const Outcome verbose = Qmhost("plugins -v .");
  EXPECT_EQ(verbose.err,
            "qmhost: ./broken.so: skipped: it is no ELF file\n"
            "qmhost: ./fifo.so: skipped: it is a FIFO, not a regular file\n"
            "qmhost: ./lib.so: skipped: it does not export CreatePlugIn\n"
            "qmhost: ./marker.so: skipped: it does not export CreatePlugIn\n");
  EXPECT_FALSE(Exists(Path("loaded")));

  // Beside qmhost by default.
  const Outcome beside = Qmhost("plugins");
  EXPECT_EQ(beside.status, 0);
  EXPECT_EQ(beside.out, built + "qmMSH2030Vimporter.so: import plug-in \"Velun 2030V Mesh...\"\n");
}

TEST_F(Plugins, FailsWithoutAPlugIn) {
  const Outcome empty = Qmhost("plugins .");
  EXPECT_EQ(empty.status, 1);
  EXPECT_EQ(empty.out, "");
  EXPECT_EQ(empty.err, "qmhost: no plug-in modules in .\n");
  const Outcome missing = Qmhost("plugins nowhere");
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err, "qmhost: nowhere: cannot list the folder: No such file or directory\n");
  EXPECT_EQ(Qmhost("plugins --help").status, 0);
}

}  // namespace
