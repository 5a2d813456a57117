// Textures: a material named after a texture file shows its image, found in
// any letter case beside the .msh file or in a texture folder, written as PNG
// inside a .glb or beside a .gltf or .obj; both formats show the same texel at
// the same point; what is missing is said and never fails the save.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <stb_image.h>
#include <stb_image_write.h>
#include <tiny_gltf.h>

#include "Export.h"
#include "FolderListings.h"
#include "HostModel.h"
#include "ImageDecode.h"
#include "Textures.h"

namespace {

namespace fs = std::filesystem;

constexpr unsigned char kRed[3] = {255, 0, 0};
constexpr unsigned char kBlue[3] = {0, 0, 255};

// A 4 x 4 picture whose top half is red and bottom half blue, as a TGA file
// (which stores its rows bottom first).
void WriteHalves(const std::string& path) {
  unsigned char pixels[4 * 4 * 3];
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::memcpy(pixels + (y * 4 + x) * 3, y < 2 ? kRed : kBlue, 3);
  ASSERT_NE(stbi_write_tga(path.c_str(), 4, 4, 3, pixels), 0);
}

struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  // The colour at row `y` from the top.
  std::vector<unsigned char> At(int x, int y) const {
    const auto* p = rgb.data() + (static_cast<size_t>(y) * width + x) * 3;
    return {p[0], p[1], p[2]};
  }
};

Picture Decode(const unsigned char* bytes, size_t size) {
  Picture picture;
  int channels = 0;
  unsigned char* pixels = stbi_load_from_memory(bytes, static_cast<int>(size), &picture.width,
                                                &picture.height, &channels, 3);
  EXPECT_NE(pixels, nullptr);
  if (pixels != nullptr) picture.rgb.assign(pixels, pixels + picture.width * picture.height * 3);
  stbi_image_free(pixels);
  return picture;
}

std::vector<unsigned char> Halves() {
  std::vector<unsigned char> pixels(4 * 4 * 3);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) std::memcpy(&pixels[(y * 4 + x) * 3], y < 2 ? kRed : kBlue, 3);
  return pixels;
}

void Append(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<unsigned char>*>(context);
  out->insert(out->end(), static_cast<unsigned char*>(data),
              static_cast<unsigned char*>(data) + size);
}

// TGA, BMP, PNG and JPEG are decoded to the same pixels, top row first;
// other kinds (whose decoders are not built at all), damaged files (a JPEG
// whose Huffman table would overrun stb_image's arrays, a PNG chunk that
// claims a gigabyte, among them) and outsized ones are refused with their
// reason.
TEST(ImageDecode, ReadsTgaBmpPngAndJpegAndRefusesTheRest) {
  const std::vector<unsigned char> halves = Halves();
  std::vector<unsigned char> tga, bmp, png, jpg;
  ASSERT_NE(stbi_write_tga_to_func(Append, &tga, 4, 4, 3, halves.data()), 0);
  ASSERT_NE(stbi_write_bmp_to_func(Append, &bmp, 4, 4, 3, halves.data()), 0);
  ASSERT_NE(stbi_write_png_to_func(Append, &png, 4, 4, 3, halves.data(), 12), 0);
  ASSERT_NE(stbi_write_jpg_to_func(Append, &jpg, 4, 4, 3, halves.data(), 100), 0);
  for (const auto* file : {&tga, &bmp, &png, &jpg}) {
    std::string why;
    const std::vector<unsigned char> out = ImageAsPng(file->data(), file->size(), why);
    ASSERT_TRUE(why.empty()) << why;
    const Picture picture = Decode(out.data(), out.size());
    ASSERT_EQ(picture.width, 4);
    ASSERT_EQ(picture.height, 4);
    if (file != &jpg) {
      EXPECT_EQ(picture.rgb, halves);
      continue;
    }
    // JPEG's blur leaves each half near its colour.
    for (int y : {0, 3})
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(picture.At(1, y)[c], (y < 2 ? kRed : kBlue)[c], 64) << "row " << y;
  }

  std::vector<unsigned char> cut(png.begin(), png.begin() + static_cast<long>(png.size() / 2));
  std::vector<unsigned char> wide;
  const std::vector<unsigned char> row(20000 * 3);
  ASSERT_NE(stbi_write_png_to_func(Append, &wide, 20000, 1, 3, row.data(), 20000 * 3), 0);
  std::vector<unsigned char> tall = tga;  // the TGA header's sides, little-endian at byte 12
  tall[12] = 0x00, tall[13] = 0x40, tall[14] = 0x00, tall[15] = 0x40;
  std::vector<unsigned char> greedy = png;  // the IDAT chunk's length, after the IHDR chunk
  greedy[33] = 0x40, greedy[34] = 0, greedy[35] = 0, greedy[36] = 0;
  std::vector<unsigned char> empty = bmp;  // the BMP header's width, little-endian at byte 18
  empty[18] = 0, empty[19] = 0, empty[20] = 0, empty[21] = 0;
  std::vector<unsigned char> huge = jpg;  // the frame header's height and width
  for (std::size_t at = 2; at + 9 < huge.size(); ++at)
    if (huge[at] == 0xFF && (huge[at + 1] == 0xC0 || huge[at + 1] == 0xC2)) {
      huge[at + 5] = 0x40, huge[at + 6] = 0x00, huge[at + 7] = 0x40, huge[at + 8] = 0x00;
      break;
    }
  // A Huffman table (DHT) of more than 256 codes.
  const std::string overrun(
      "\xff\xd8\xff\xc4\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x04\x91\x69\xd8\xdb\xbe\xe8\x87\x23\x1e\x1e",
      25);
  const std::string gif = "GIF89a\x04\x00\x04\x00\x80\x00\x00";
  const std::string psd =
      std::string("8BPS\x00\x01\x00\x00\x00\x00\x00\x00\x00\x03", 14) + std::string(12, '\0');
  const struct {
    std::vector<unsigned char> bytes;
    std::string why;
  } refused[] = {
      {std::vector<unsigned char>(overrun.begin(), overrun.end()), "damaged ("},
      {std::vector<unsigned char>(gif.begin(), gif.end()),
       "not an image of a kind read here: TGA, BMP, PNG or JPEG ("},
      {std::vector<unsigned char>(psd.begin(), psd.end()),
       "not an image of a kind read here: TGA, BMP, PNG or JPEG ("},
      {cut, "damaged ("},
      {greedy, "damaged ("},
      {empty, "0x4 pixels: no picture"},
      {huge, "16384x16384 pixels, more than a file of its size can hold"},
      {wide, "20000x1 pixels, more than 16384 a side"},
      {tall, "16384x16384 pixels, more than a file of its size can hold"},
  };
  for (const auto& each : refused) {
    std::string why;
    EXPECT_TRUE(ImageAsPng(each.bytes.data(), each.bytes.size(), why).empty());
    EXPECT_EQ(why.rfind(each.why, 0), 0u) << each.why << " | " << why;
  }
}

// A picture of no pattern (PNG can't shrink it), `side` pixels a side, RGB.
std::vector<unsigned char> Noise(int side) {
  std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 3);
  std::uint32_t state = 12345;
  for (unsigned char& byte : pixels) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<unsigned char>(state >> 24);
  }
  return pixels;
}

// A TGA of one colour, run-length coded: a few bytes a row, whatever its
// sides.
std::vector<unsigned char> PlainTga(int side) {
  const std::vector<unsigned char> pixels(static_cast<size_t>(side) * side * 3, 0x80);
  std::vector<unsigned char> tga;
  EXPECT_NE(stbi_write_tga_to_func(Append, &tga, side, side, 3, pixels.data()), 0);
  return tga;
}

// Rows stored top first are a BMP whose height is negative.
TEST(ImageDecode, ReadsABmpStoredTopRowFirst) {
  constexpr int kWidth = 13, kHeight = 7;
  constexpr size_t kStride = (kWidth * 3 + 3) / 4 * 4;
  std::vector<unsigned char> pixels(kWidth * kHeight * 3);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      unsigned char* p = &pixels[static_cast<size_t>(y * kWidth + x) * 3];
      p[0] = static_cast<unsigned char>(x * 19), p[1] = static_cast<unsigned char>(y * 37);
      p[2] = static_cast<unsigned char>(x + y);
    }
  std::vector<unsigned char> bmp;
  ASSERT_NE(stbi_write_bmp_to_func(Append, &bmp, kWidth, kHeight, 3, pixels.data()), 0);
  std::uint32_t offset;
  std::memcpy(&offset, &bmp[10], 4);
  ASSERT_EQ(bmp.size(), offset + kStride * kHeight);
  std::vector<unsigned char> topFirst(bmp.begin(), bmp.begin() + offset);
  for (int row = kHeight - 1; row >= 0; --row)
    topFirst.insert(topFirst.end(), bmp.begin() + static_cast<long>(offset + kStride * row),
                    bmp.begin() + static_cast<long>(offset + kStride * (row + 1)));
  const std::int32_t negative = -kHeight;
  std::memcpy(&topFirst[22], &negative, 4);

  std::string why;
  const std::vector<unsigned char> png = ImageAsPng(topFirst.data(), topFirst.size(), why);
  ASSERT_TRUE(why.empty()) << why;
  const Picture picture = Decode(png.data(), png.size());
  ASSERT_EQ(picture.width, kWidth);
  ASSERT_EQ(picture.height, kHeight);
  EXPECT_EQ(picture.rgb, pixels);
}

// What a decoding and its PNG hold stays within the limit: a picture too
// large for it is refused from its header, and under any limit the result
// is the PNG formed without one or a reason naming the limit.
TEST(ImageDecode, HoldsNoMoreThanTheMemoryLimit) {
  const std::vector<unsigned char> plain = PlainTga(2048);
  std::string why;
  EXPECT_TRUE(ImageAsPng(plain.data(), plain.size(), why, 8u << 20).empty());
  EXPECT_EQ(why, "2048x2048 pixels need 25 MiB, more than the memory limit leaves for it (8 MiB)");

  const std::vector<unsigned char> noise = Noise(256);
  std::vector<unsigned char> tga, bmp, png, jpg;
  ASSERT_NE(stbi_write_tga_to_func(Append, &tga, 256, 256, 3, noise.data()), 0);
  ASSERT_NE(stbi_write_bmp_to_func(Append, &bmp, 256, 256, 3, noise.data()), 0);
  ASSERT_NE(stbi_write_png_to_func(Append, &png, 256, 256, 3, noise.data(), 256 * 3), 0);
  ASSERT_NE(stbi_write_jpg_to_func(Append, &jpg, 256, 256, 3, noise.data(), 90), 0);
  for (const auto* file : {&tga, &bmp, &png, &jpg}) {
    why.clear();
    const std::vector<unsigned char> whole = ImageAsPng(file->data(), file->size(), why);
    ASSERT_TRUE(why.empty()) << why;
    int tried = 0, refused = 0;
    for (std::uint64_t limit = 32u << 10; limit <= (4u << 20); limit = limit * 3 / 2, ++tried) {
      SCOPED_TRACE(limit);
      why.clear();
      const std::vector<unsigned char> out = ImageAsPng(file->data(), file->size(), why, limit);
      if (out.empty()) {
        EXPECT_NE(why.find("the memory limit leaves"), std::string::npos) << why;
        ++refused;
      } else {
        EXPECT_TRUE(why.empty()) << why;
        EXPECT_EQ(out, whole);
        EXPECT_LE(out.size(), limit);
      }
    }
    EXPECT_GT(refused, 3);
    EXPECT_LT(refused, tried);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Written(const FileToSave& file) {
  std::ostringstream out;
  EXPECT_TRUE(file.write(out)) << file.path;
  return out.str();
}

class Textures : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/qm_textures_XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    folder_ = name;
    fs::create_directories(folder_ + "/msh");
    fs::create_directories(folder_ + "/out");
    WriteHalves(folder_ + "/msh/hull.tga");
    settings_.source = folder_ + "/msh/ship.msh";
    settings_.up = UpAxis::Z;

    // A quad whose corners sit at v = 0.25 (top half of the image in the
    // file's sense) and v = 0.75 (bottom half).
    AddMaterial(model_.get(), TestMaterial{"Hull.TGA@boo"});  // the file is hull.tga
    AddMaterial(model_.get(), TestMaterial{"missing.tga"});
    AddMaterial(model_.get(), TestMaterial{"#dock_a#"});  // a marker's: no texture looked for
    TestMesh quad{"L00LD00M00",
                  {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                  {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}, {0, 0, 1}},
                  {{{0, 1, 2}, {0, 1, 2}}, {{0, 2, 3}, {0, 2, 3}}},
                  0,
                  {{0, 0.25f}, {1, 0.25f}, {1, 0.75f}, {0, 0.75f}}};
    AddMesh(model_.get(), quad);
    quad.name = "L00LD00M01";
    quad.material = 1;
    AddMesh(model_.get(), quad);
    AddMesh(model_.get(), TestMesh{"#dock_a#", {{0, 0, 0}}, {}, {}, 2, {}});
  }
  void TearDown() override { fs::remove_all(folder_); }

  std::vector<FileToSave> Files(GltfForm form, const std::string& name, ExportNotes& notes) {
    std::vector<FileToSave> files;
    const FileError error =
        GltfFiles(model_.get(), settings_, form, folder_ + "/out/" + name, notes, files);
    EXPECT_FALSE(error) << error.Sentence();
    return files;
  }

  std::string folder_;
  qmModelPtr model_ = NewModel();
  SaveSettings settings_;
};

TEST_F(Textures, GoIntoTheGlbAsPngTopRowFirst) {
  ExportNotes notes;
  const std::vector<FileToSave> files = Files(GltfForm::Binary, "ship.glb", notes);
  ASSERT_EQ(files.size(), 1u);
  const std::string bytes = Written(files[0]);
  tinygltf::TinyGLTF loader;
  tinygltf::Model gltf;
  std::string error, warning;
  ASSERT_TRUE(loader.LoadBinaryFromMemory(&gltf, &error, &warning,
                                          reinterpret_cast<const unsigned char*>(bytes.data()),
                                          static_cast<unsigned int>(bytes.size())))
      << error;
  ASSERT_EQ(gltf.images.size(), 1u);
  EXPECT_EQ(gltf.images[0].mimeType, "image/png");
  ASSERT_GE(gltf.images[0].bufferView, 0);
  const tinygltf::BufferView& view =
      gltf.bufferViews[static_cast<size_t>(gltf.images[0].bufferView)];
  const Picture picture = Decode(gltf.buffers[0].data.data() + view.byteOffset, view.byteLength);
  ASSERT_EQ(picture.width, 4);
  EXPECT_EQ(picture.At(0, 0), std::vector<unsigned char>(kRed, kRed + 3));
  EXPECT_EQ(picture.At(0, 3), std::vector<unsigned char>(kBlue, kBlue + 3));

  ASSERT_EQ(gltf.textures.size(), 1u);
  EXPECT_EQ(gltf.textures[0].source, 0);
  EXPECT_EQ(gltf.materials[0].pbrMetallicRoughness.baseColorTexture.index, 0);
  EXPECT_EQ(gltf.materials[1].pbrMetallicRoughness.baseColorTexture.index, -1);
  EXPECT_EQ(gltf.materials[2].pbrMetallicRoughness.baseColorTexture.index, -1);
  EXPECT_EQ(notes.texturesLeftOut, "textures left out: missing.tga was not found beside ship.msh");
}

// glTF's texture origin is the image's top-left, OBJ's its bottom-left. The
// file's v runs down from the top, so glTF keeps it and OBJ writes 1 - v: the
// corner at v = 0.25 shows the red top half in both, the one at 0.75 blue.
TEST_F(Textures, ShowTheSameHalfAtTheSameCornerInGltfAndObj) {
  ExportNotes notes;
  const std::vector<FileToSave> gltfFiles = Files(GltfForm::Embedded, "ship.gltf", notes);
  ASSERT_EQ(gltfFiles.size(), 2u);
  const std::string image = gltfFiles[0].path.substr(gltfFiles[0].path.rfind('/') + 1);
  EXPECT_EQ(image.rfind("hull.tga.", 0), 0u);  // then the bytes' CRC-32
  EXPECT_EQ(image.size(), std::string("hull.tga.01234567.png").size());
  const std::string png = Written(gltfFiles[0]);
  const Picture picture = Decode(reinterpret_cast<const unsigned char*>(png.data()), png.size());
  const std::string json = Written(gltfFiles[1]);
  tinygltf::TinyGLTF loader;
  tinygltf::Model gltf;
  std::string error, warning;
  // The image is not beside it yet: read the document, not the image.
  loader.SetImageLoader([](tinygltf::Image*, const int, std::string*, std::string*, int, int,
                           const unsigned char*, int, void*) { return true; },
                        nullptr);
  ASSERT_TRUE(loader.LoadASCIIFromString(&gltf, &error, &warning, json.c_str(),
                                         static_cast<unsigned int>(json.size()), ""))
      << error;
  EXPECT_EQ(gltf.images.at(0).uri, image);
  const tinygltf::Accessor& uvs = gltf.accessors.at(
      static_cast<size_t>(gltf.meshes[0].primitives[0].attributes.at("TEXCOORD_0")));
  const tinygltf::BufferView& view = gltf.bufferViews.at(static_cast<size_t>(uvs.bufferView));
  std::vector<float> gltfV(4);
  for (size_t n = 0; n < 4; ++n)
    std::memcpy(&gltfV[n], gltf.buffers[0].data.data() + view.byteOffset + (2 * n + 1) * 4, 4);

  std::vector<FileToSave> objFiles;
  const FileError objError =
      ObjFiles(model_.get(), settings_, folder_ + "/out/ship.obj", notes, objFiles);
  ASSERT_FALSE(objError) << objError.Sentence();
  ASSERT_EQ(objFiles.size(), 3u);
  EXPECT_EQ(objFiles[1].path, gltfFiles[0].path);
  EXPECT_EQ(Written(objFiles[1]), png);
  EXPECT_NE(Written(objFiles[0]).find("newmtl Hull.TGA@boo\n"), std::string::npos);
  EXPECT_NE(Written(objFiles[0]).find("\nmap_Kd " + image + "\n"), std::string::npos);
  std::vector<float> objV;
  std::istringstream lines(Written(objFiles[2]));
  for (std::string line; std::getline(lines, line) && objV.size() < 4;)
    if (line.rfind("vt ", 0) == 0)
      objV.push_back(std::strtof(line.c_str() + line.rfind(' '), nullptr));

  ASSERT_EQ(objV.size(), 4u);
  for (size_t n = 0; n < 4; ++n) {
    SCOPED_TRACE(n);
    const int fromTop = static_cast<int>(gltfV[n] * 4);
    const int fromBottom = static_cast<int>(objV[n] * 4);
    EXPECT_EQ(picture.At(0, fromTop), picture.At(0, 3 - fromBottom));
    EXPECT_EQ(picture.At(0, fromTop),
              std::vector<unsigned char>(n < 2 ? kRed : kBlue, (n < 2 ? kRed : kBlue) + 3));
  }
}

TEST_F(Textures, AreFoundInTextureFoldersAndSaidWhenUnreadable) {
  fs::create_directories(folder_ + "/tex");
  std::ofstream(folder_ + "/tex/MISSING.TGA") << "no image";
  settings_.textureFolders = {folder_ + "/tex"};
  ExportNotes notes;
  std::ostringstream out;
  ASSERT_TRUE(WriteGltf(model_.get(), settings_, GltfForm::Binary, out, notes));
  EXPECT_EQ(notes.texturesLeftOut.rfind(
                "textures left out: could not read missing.tga (not an image of a "
                "kind read here: TGA, BMP, PNG or JPEG (",
                0),
            0u)
      << notes.texturesLeftOut;

  settings_.textures = false;
  ExportNotes off;
  std::vector<FileToSave> files = Files(GltfForm::Embedded, "ship.gltf", off);
  EXPECT_EQ(files.size(), 1u);
  EXPECT_TRUE(off.texturesLeftOut.empty());
}

// The model and its pictures share the memory limit: a picture too large for
// what the model leaves is left out before it is decoded, and each PNG kept
// leaves less for the next.
TEST_F(Textures, CountAgainstTheModelsMemoryLimit) {
  const std::vector<unsigned char> plain = PlainTga(2048);
  std::ofstream(folder_ + "/msh/big.tga", std::ios::binary)
      .write(reinterpret_cast<const char*>(plain.data()), static_cast<long>(plain.size()));
  const std::vector<unsigned char> pixels = Noise(256);
  std::vector<unsigned char> noise;
  ASSERT_NE(stbi_write_tga_to_func(Append, &noise, 256, 256, 3, pixels.data()), 0);
  for (const char* name : {"a.tga", "b.tga"})
    std::ofstream(folder_ + "/msh/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(noise.data()), static_cast<long>(noise.size()));
  std::vector<bool> used(3, false);
  used[0] = true;
  for (const char* name : {"big.tga", "a.tga", "b.tga"}) {
    AddMaterial(model_.get(), TestMaterial{name});
    used.push_back(true);
  }

  // The least limit one noise picture decodes within, to 16 KiB.
  std::string why;
  const std::uint64_t png = ImageAsPng(noise.data(), noise.size(), why).size();
  std::uint64_t low = 0, high = 8u << 20;
  while (high - low > (16u << 10)) {
    const std::uint64_t middle = (low + high) / 2;
    (ImageAsPng(noise.data(), noise.size(), why, middle).empty() ? low : high) = middle;
  }
  // Room for the model, the small hull.tga, one noise picture with its file
  // and half the PNG it keeps.
  const std::uint64_t room = (4u << 10) + noise.size() + high + png / 2;
  qmModel_SetMemoryLimit(model_.get(), qmModel_GetMemoryHeld(model_.get()) + room);
  SaveTextures textures(model_.get(), settings_, used, folder_ + "/out/ship.glb");
  textures.Load();
  ASSERT_EQ(textures.Images().size(), 2u);
  EXPECT_EQ(textures.Images()[0].texture, "Hull.TGA");
  EXPECT_EQ(textures.Images()[1].texture, "a.tga");
  EXPECT_EQ(textures.MissingText().rfind(
                "textures left out: could not read big.tga (2048x2048 pixels need 25 MiB, more "
                "than the memory limit leaves for it (",
                0),
            0u)
      << textures.MissingText();
  EXPECT_NE(textures.MissingText().find(" and b.tga ("), std::string::npos)
      << textures.MissingText();
  EXPECT_EQ(textures.ImageOf(4), 1);
  EXPECT_EQ(textures.ImageOf(5), -1);
}

// An upload's link must not hand out a file from elsewhere: a link is
// followed to a file inside its own folder or a texture folder named, and
// one leading anywhere else is said and left out.
TEST_F(Textures, FollowLinksOnlyInsideTheirFolderOrATextureFolder) {
  fs::create_directories(folder_ + "/secret");
  fs::create_directories(folder_ + "/tex");
  WriteHalves(folder_ + "/secret/secret.tga");
  WriteHalves(folder_ + "/tex/shared.tga");
  fs::create_directories(folder_ + "/msh/skins");
  WriteHalves(folder_ + "/msh/skins/deck.tga");
  fs::create_symlink("../secret/secret.tga", folder_ + "/msh/avatar.tga");
  fs::create_symlink(folder_ + "/secret/secret.tga", folder_ + "/msh/absolute.tga");
  fs::create_symlink("skins/deck.tga", folder_ + "/msh/deck.tga");
  fs::create_symlink("../tex/shared.tga", folder_ + "/msh/shared.tga");
  std::vector<bool> used(3, false);
  for (const char* name : {"avatar.tga", "absolute.tga", "deck.tga", "shared.tga"}) {
    AddMaterial(model_.get(), TestMaterial{name});
    used.push_back(true);
  }

  SaveTextures textures(model_.get(), settings_, used, folder_ + "/out/evil.glb");
  textures.Load();
  EXPECT_EQ(textures.ImageOf(3), -1);
  EXPECT_EQ(textures.ImageOf(4), -1);
  ASSERT_EQ(textures.ImageOf(5), 0);
  EXPECT_EQ(textures.Images()[0].source, fs::canonical(folder_ + "/msh/skins/deck.tga").string());
  EXPECT_EQ(textures.ImageOf(6), -1);
  const std::string outside = " (a link to a file outside " + folder_ + "/msh/, not followed)";
  EXPECT_EQ(textures.MissingText(), "textures left out: could not read avatar.tga" + outside +
                                        ", absolute.tga" + outside + " and shared.tga" + outside);

  settings_.textureFolders = {folder_ + "/tex"};
  SaveTextures named(model_.get(), settings_, used, folder_ + "/out/evil.glb");
  named.Load();
  EXPECT_EQ(named.ImageOf(5), 0);
  ASSERT_EQ(named.ImageOf(6), 1);
  EXPECT_EQ(named.Images()[1].source, fs::canonical(folder_ + "/tex/shared.tga").string());
}

// The saves of a run share one listing of each folder: a name is looked up
// in a table, not in a fresh listing of the folder for every save.
TEST_F(Textures, ShareOneListingOfEachFolder) {
  settings_.folderListings = std::make_shared<FolderListings>();
  const std::vector<bool> used = {true, true, false};
  SaveTextures first(model_.get(), settings_, used, folder_ + "/out/a.glb");
  EXPECT_EQ(first.ImageOf(1), -1);
  WriteHalves(folder_ + "/msh/missing.tga");
  SaveTextures second(model_.get(), settings_, used, folder_ + "/out/b.glb");
  EXPECT_EQ(second.ImageOf(1), -1);
  settings_.folderListings.reset();
  SaveTextures alone(model_.get(), settings_, used, folder_ + "/out/c.glb");
  EXPECT_EQ(alone.ImageOf(1), 1);

  // A name in any case: itself when there, else the first in byte order.
  fs::create_directories(folder_ + "/tex");
  for (const char* name : {"Hull.tga", "HULL.TGA", "hull.tga"})
    std::ofstream(folder_ + "/tex/" + name);
  FolderListings listings;
  const FolderListings::Listing& listing = listings.Of(folder_ + "/tex");
  EXPECT_EQ(&listing, &listings.Of(folder_ + "/tex"));
  const struct {
    const char* wanted;
    const char* found;
  } lookups[] = {{"hull.tga", "hull.tga"},
                 {"Hull.tga", "Hull.tga"},
                 {"hUll.Tga", "HULL.TGA"},
                 {"hull.tg", nullptr}};
  for (const auto& lookup : lookups) {
    const std::string* found = listing.Find(lookup.wanted);
    if (lookup.found == nullptr)
      EXPECT_EQ(found, nullptr) << lookup.wanted;
    else
      EXPECT_EQ(found != nullptr ? *found : "(none)", lookup.found) << lookup.wanted;
  }
  EXPECT_EQ(listings.Of(folder_ + "/none").byLowerCase.size(), 0u);
}

// A convert batch writes many models into one folder: each model's images
// carry its own name, so two models' hull.tga never meet.
// The images beside a .gltf or .obj are named by their bytes and shared by
// the saves into one folder; a name that other bytes hold is never replaced,
// the image takes the next.
TEST_F(Textures, BesideTheSaveAreSharedByTheirBytesAndNeverReplaceAFile) {
  // A save's own files; the images are no save's own.
  EXPECT_EQ(GltfSavePaths(model_.get(), settings_, GltfForm::Embedded, folder_ + "/out/a.gltf"),
            std::vector<std::string>{folder_ + "/out/a.gltf"});
  EXPECT_EQ(ObjSavePaths(model_.get(), settings_, folder_ + "/out/b.obj"),
            (std::vector<std::string>{folder_ + "/out/b.mtl", folder_ + "/out/b.obj"}));

  ExportNotes notes;
  FileError error = SaveGltf(model_.get(), settings_, folder_ + "/out/a.gltf", notes);
  ASSERT_FALSE(error) << error.Sentence();
  error = SaveObj(model_.get(), settings_, folder_ + "/out/b.obj", notes);
  ASSERT_FALSE(error) << error.Sentence();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder_ + "/out"))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 4u);  // a.gltf, b.mtl, b.obj and the one image
  const std::string image = names[3];
  EXPECT_EQ(image.rfind("hull.tga.", 0), 0u);
  const std::string png = ReadFile(folder_ + "/out/" + image);

  // Another image of that name in the next folder: the save takes the next
  // name and leaves it as it was.
  fs::create_directory(folder_ + "/other");
  const std::string taken = folder_ + "/other/" + image;
  std::ofstream(taken) << "another image";
  error = SaveGltf(model_.get(), settings_, folder_ + "/other/c.gltf", notes);
  ASSERT_FALSE(error) << error.Sentence();
  EXPECT_EQ(ReadFile(taken), "another image");
  const std::string next = image.substr(0, image.size() - 4) + "-2.png";
  EXPECT_EQ(ReadFile(folder_ + "/other/" + next), png);
  EXPECT_NE(ReadFile(folder_ + "/other/c.gltf").find("\"uri\":\"" + next + "\""),
            std::string::npos);

  // A link in its place is left as it is, whatever it leads to.
  fs::create_directory(folder_ + "/linked");
  std::ofstream(folder_ + "/victim") << "kept";
  fs::create_symlink(folder_ + "/victim", folder_ + "/linked/" + image);
  error = SaveObj(model_.get(), settings_, folder_ + "/linked/d.obj", notes);
  ASSERT_FALSE(error) << error.Sentence();
  EXPECT_TRUE(fs::is_symlink(folder_ + "/linked/" + image));
  EXPECT_EQ(ReadFile(folder_ + "/victim"), "kept");
  EXPECT_EQ(ReadFile(folder_ + "/linked/" + next), png);
}

}  // namespace
