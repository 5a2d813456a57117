// The images of a save. A material named after a texture file ("hull.tga",
// or "hull.tga@boo" for a flagged record) shows that file's image: looked up
// by name in any letter case (the files come from a system that ignores
// case) beside the .msh file and then in each texture folder, decoded
// (TGA, BMP, PNG or JPEG: ImageDecode.h) and written as PNG: inside a .glb,
// beside a .gltf or an .obj. The folders' names come from FolderListings,
// each folder listed once for all the saves that share one. A symbolic link
// is followed only to a file inside the folder it is found in or inside a
// texture folder: a folder of uploads must not hand out files from
// elsewhere. The pictures count against the model's memory limit
// (qmModel_SetMemoryLimit): what the model holds, the PNGs kept and the
// image being decoded stay within it.
//
//   SaveTextures textures(model, settings, usedMaterials, "out/ship.gltf");
//   textures.Load();                          // before the save's files are written
//   int image = textures.ImageOf(material);   // -1: none
//
// A texture that is not found or can't be read is left out, said in one line
// (MissingText), and never fails the save.
#ifndef QM_EXPORT_TEXTURES_H
#define QM_EXPORT_TEXTURES_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FolderListings.h"
#include "SaveSettings.h"
#include "qmModelLib.h"

struct TextureImage {
  std::string texture;  // the name looked up, as its first material spells it
  std::string source;   // the file it was found as, with no link at its end
  // The file found; the one opened must be it.
  std::uint64_t device = 0, inode = 0;
  // Its PNG beside a .gltf or .obj, named by the texture and the PNG's bytes:
  // the texture's name in lower case with anything but letters, digits, '.',
  // '-' and '_' (and a leading '.') written as '_', a dot, the CRC-32 of the
  // PNG in 8 hex digits: "hull.tga.0a1b2c3d.png". Saves into one folder (of
  // this run or another) share the file when the bytes are the same; where
  // the name is taken by other bytes, or by no regular file, the image gets
  // "-2" after the CRC, then "-3", .... Set by Load.
  std::string besideName;
  std::vector<unsigned char> png;  // the image as PNG, once loaded
};

class SaveTextures {
 public:
  // Finds the textures of the materials marked in `materials` (by material
  // index) for a save to `savePath`; reads nothing yet. With textures off in
  // the settings, or no folder to look in (no source and no texture
  // folders), finds none and says nothing.
  SaveTextures(qmModel* model, const SaveSettings& settings, const std::vector<bool>& materials,
               const std::string& savePath);

  // Reads each image found and forms its PNG, once for all the files of the
  // save. An image that can't be read (not TGA, BMP, PNG or JPEG, damaged,
  // larger than 16384 pixels a side, more than the memory limit leaves, no
  // memory for it) is dropped: its materials show none, and MissingText
  // says why.
  void Load();

  // The image material `material` shows (an index into Images()), or -1.
  int ImageOf(int material) const;
  const std::vector<TextureImage>& Images() const { return images_; }

  // The PNG files a save beside `savePath` shares or writes, once loaded:
  // one per name, images of one name having the same bytes.
  std::vector<std::string> BesidePaths() const;
  std::string BesidePath(const TextureImage& image) const;

  // Whether one of `written` is a file this save reads an image from; then a
  // sentence for the user ("its out/hull.tga would replace the texture
  // out/hull.tga"), else empty.
  std::string Replaced(const std::vector<std::string>& written) const;

  // One line naming the textures left out and why; empty when none was.
  std::string MissingText() const;
  // The textures not found, and those found but not read ("engine.tga (why)").
  const std::vector<std::string>& NotFound() const { return notFound_; }
  const std::vector<std::string>& Unreadable() const { return unreadable_; }

 private:
  struct Found;
  Found Find(const std::string& texture, const std::vector<std::string>& folders) const;

  std::shared_ptr<FolderListings> listings_;
  std::uint64_t memoryRoom_ = UINT64_MAX;  // what the model's limit leaves for the pictures
  std::string folder_;                     // where the save's files go, "" for the current folder
  std::string sourceName_;
  std::vector<std::string> textureFolders_;
  std::vector<int> imageOf_;
  std::vector<TextureImage> images_;
  std::vector<std::string> notFound_;
  std::vector<std::string> unreadable_;  // "engine.tga (why)"
};

#endif  // QM_EXPORT_TEXTURES_H
