/*
 * Encodes a Picture's packed RGB bytes as PNG or JPEG with stb_image_write's callback writers,
 * streaming the encoder's output into a std::ostream through Sink. The two formats sit in one
 * static table that the name and extension lookups and the two sentence lists read through
 * FormatTable's helpers. SavePicture hands the chosen format's writer to SaveFile, which supplies
 * the stream.
 */
#include "PictureFile.h"

#include <algorithm>
#include <ostream>

#include <stb_image_write.h>

#include "FormatTable.h"
#include "SafeSave.h"
#include "SaveContent.h"

namespace {

// JPEG's quality, 1 to 100: high enough that the edges of flat colours stay clean.
constexpr int kJpegQuality = 92;

// stb_image_write calls this with each chunk it produces; `context` is the stream passed to it.
void Sink(void* context, void* data, int size) {
  static_cast<std::ostream*>(context)->write(static_cast<const char*>(data), size);
}

bool WritePng(const Picture& picture, std::ostream& out) {
  // Three components and a row stride of width * 3 bytes, so rgb must hold rows packed with no
  // padding.
  const int written = stbi_write_png_to_func(Sink, &out, picture.width, picture.height, 3,
                                             picture.rgb.data(), picture.width * 3);
  // Sink returns nothing, so a failed write shows only in the stream's state, checked after
  // encoding.
  return written != 0 && static_cast<bool>(out);
}

bool WriteJpeg(const Picture& picture, std::ostream& out) {
  const int written = stbi_write_jpg_to_func(Sink, &out, picture.width, picture.height, 3,
                                             picture.rgb.data(), kJpegQuality);
  return written != 0 && static_cast<bool>(out);
}

}  // namespace

const std::vector<PictureFormat>& PictureFormats() {
  static const std::vector<PictureFormat> formats = {
      {"png", {"png"}, "PNG, lossless", WritePng},
      {"jpg", {"jpg", "jpeg"}, "JPEG, smaller, with the faint blur of its compression", WriteJpeg},
  };
  return formats;
}

const PictureFormat* PictureFormatNamed(const std::string& name) {
  return FormatNamedIn(PictureFormats(), name);
}

const PictureFormat* PictureFormatOfPath(const std::string& path) {
  return FormatOfPathIn(PictureFormats(), path);
}

std::string PictureNameList() { return ListedWithOr(FormatNamesIn(PictureFormats())); }

std::string PictureExtensionList() { return ExtensionListIn(PictureFormats()); }

FileError SavePicture(const Picture& picture, const PictureFormat& format,
                      const std::string& path) {
  return SaveFile(path, [&](std::ostream& out) { return format.write(picture, out); });
}
