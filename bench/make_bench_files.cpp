// Writes the whole-process benchmarks' inputs.
//
// make_bench_files DIR [--small] writes DIR/big.msh, the big file of
// BenchFiles.h with its 16 meshes in detail level 0, so that a save with
// qmhost's defaults holds all of it, and DIR/batch/00.msh to 15.msh, the
// folder a convert takes.
//
// make_bench_files DIR --folder N writes N textured files (BenchFiles.h),
// DIR/00000.msh on, each naming skin.tga, and skin.tga, a 2 x 2 picture,
// beside them: the folder of many files that folder_scaling.py converts.
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "BenchFiles.h"
#include "MshWriter.h"

namespace {

int WriteFolder(const std::string& folder, long count) {
  ::mkdir(folder.c_str(), 0777);
  const std::vector<std::uint8_t> file = MakeTexturedFile("skin.tga");
  for (long n = 0; n < count; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/%05ld.msh", n);
    if (!SaveMsh(file, folder + name)) {
      std::fprintf(stderr, "make_bench_files: cannot write %s%s\n", folder.c_str(), name);
      return 1;
    }
  }
  // An uncompressed true-colour TGA: its 18-byte header (kind 2, 2 x 2
  // pixels of 24 bits), then the pixels, blue green red, bottom row first.
  unsigned char skin[18 + 2 * 2 * 3] = {0, 0, 2};
  skin[12] = 2, skin[14] = 2, skin[16] = 24;
  const unsigned char pixels[12] = {0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255};
  std::memcpy(skin + 18, pixels, sizeof pixels);
  std::ofstream out(folder + "/skin.tga", std::ios::binary);
  out.write(reinterpret_cast<const char*>(skin), sizeof skin);
  if (!out.flush()) {
    std::fprintf(stderr, "make_bench_files: cannot write %s/skin.tga\n", folder.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[2], "--folder") == 0) {
    char* end = nullptr;
    const long count = std::strtol(argv[3], &end, 10);
    if (*end == '\0' && count > 0 && count <= 99999) return WriteFolder(argv[1], count);
  }
  const bool small = argc == 3 && std::strcmp(argv[2], "--small") == 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !small) || argv[1][0] == '-') {
    std::fprintf(stderr,
                 "usage: make_bench_files DIR [--small]\n"
                 "       make_bench_files DIR --folder N\n");
    return 2;
  }
  const std::string path = std::string(argv[1]) + "/big.msh";
  if (!SaveMsh(MakeBigFile(small, true), path)) {
    std::fprintf(stderr, "make_bench_files: cannot write %s\n", path.c_str());
    return 1;
  }
  const std::string batch = std::string(argv[1]) + "/batch";
  ::mkdir(batch.c_str(), 0777);
  for (int n = 0; n < 16; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "/%02d.msh", n);
    if (!SaveMsh(MakeBatchFile(n, small), batch + name)) {
      std::fprintf(stderr, "make_bench_files: cannot write %s%s\n", batch.c_str(), name);
      return 1;
    }
  }
  return 0;
}
