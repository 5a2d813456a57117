// Writes the image target's seed corpus: make_image_seeds OUTDIR writes a
// small picture of ours as PNG (with and without alpha), BMP, TGA (plain and
// run-length coded) and JPEG (baseline), each kind a texture may be, so the
// fuzzer starts inside every decoder.
#include <cstdio>
#include <string>
#include <vector>

#include <stb_image_write.h>

#include "GeneratorCommandLine.h"

namespace {

// stb_image_write calls this with each piece of encoded output in order. Appending each piece to
// the seed's byte vector builds the whole file in memory.
void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  out->insert(out->end(), static_cast<unsigned char*>(data),
              static_cast<unsigned char*>(data) + size);
}

bool Save(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // The bytes count as written only if fwrite took them all and fclose succeeded, since closing
  // flushes buffered data and can fail. An empty vector passes, because 0 == 0.
  return std::fclose(file) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
  int status = 0;
  const std::string out =
      GeneratorPath(argc, argv, "Writes the image fuzz target's seed corpus into OUTDIR.", "OUTDIR",
                    "The folder to write into; it must exist", status);
  // An empty path means there is nothing to write into, so main returns the status GeneratorPath
  // left.
  if (out.empty()) return status;
  // 16 x 16: a gradient in the top half, flat blue below, alpha falling
  // along the rows.
  constexpr int kSide = 16;
  std::vector<unsigned char> rgba(kSide * kSide * 4), rgb(kSide * kSide * 3);
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int n = y * kSide + x;
      // Top rows (y < 8) have red x*16 (0 to 240), green y*32 (0 to 224) and blue 64. Lower rows
      // are 0, 0, 255. Alpha is 255 - y*8, running from 255 down to 135 at y = 15, so every value
      // fits a byte.
      const unsigned char pixel[4] = {static_cast<unsigned char>(y < kSide / 2 ? x * 16 : 0),
                                      static_cast<unsigned char>(y < kSide / 2 ? y * 32 : 0),
                                      static_cast<unsigned char>(y < kSide / 2 ? 64 : 255),
                                      static_cast<unsigned char>(255 - y * 8)};
      for (int c = 0; c < 4; ++c) rgba[n * 4 + c] = pixel[c];
      // The RGB copy is the same pixel without its alpha.
      for (int c = 0; c < 3; ++c) rgb[n * 3 + c] = pixel[c];
    }
  struct Seed {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Seed> seeds = {{"rgba.png", {}}, {"rgb.png", {}}, {"rgb.bmp", {}},
                             {"rgba.tga", {}}, {"rle.tga", {}}, {"rgb.jpg", {}}};
  // The && chain stops at the first encoder that returns 0, leaving formed false. The last PNG
  // argument is the row stride in bytes, for example 16 * 4 = 64.
  bool formed = stbi_write_png_to_func(Append, &seeds[0].bytes, kSide, kSide, 4, rgba.data(),
                                       kSide * 4) != 0 &&
                stbi_write_png_to_func(Append, &seeds[1].bytes, kSide, kSide, 3, rgb.data(),
                                       kSide * 3) != 0 &&
                stbi_write_bmp_to_func(Append, &seeds[2].bytes, kSide, kSide, 3, rgb.data()) != 0;
  // The TGA writer reads this global flag, so it must be set before each TGA call: 0 gives the
  // plain file, 1 the run-length one.
  stbi_write_tga_with_rle = 0;
  formed =
      formed && stbi_write_tga_to_func(Append, &seeds[3].bytes, kSide, kSide, 4, rgba.data()) != 0;
  stbi_write_tga_with_rle = 1;
  formed = formed &&
           stbi_write_tga_to_func(Append, &seeds[4].bytes, kSide, kSide, 3, rgb.data()) != 0 &&
           stbi_write_jpg_to_func(Append, &seeds[5].bytes, kSide, kSide, 3, rgb.data(), 75) != 0;
  if (!formed) {
    std::fprintf(stderr, "make_image_seeds: an image could not be formed\n");
    return 1;
  }
  // Nothing is written unless every image formed. A failed write stops at that file and leaves the
  // earlier ones in place.
  for (const Seed& seed : seeds) {
    if (!Save(out + "/" + seed.name, seed.bytes)) {
      std::fprintf(stderr, "make_image_seeds: cannot write %s/%s\n", out.c_str(), seed.name);
      return 1;
    }
  }
  return 0;
}
