#include "Textures.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <zlib.h>

#include "ImageDecode.h"
#include "NameScheme.h"
#include "NameText.h"
#include "PlainText.h"
#include "SaveContent.h"
#include "qmModelRead.h"

namespace {

// Larger files are refused before they are read: a texture of these files'
// time is a few hundred pixels a side.
constexpr off_t kMaxTextureFileBytes = 256 << 20;

// The texture a material names: its name without the flag's suffix, and
// without any folder a name written on another system may carry.
std::string TextureOf(const char* materialName) {
  std::string name = materialName;
  if (ParseName(materialName).kind == NameKind::Marker) return std::string();
  const std::string suffix = QM_FLAGGED_MATERIAL_SUFFIX;
  if (name.size() > suffix.size() &&
      name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  const size_t slash = name.find_last_of("/\\");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  if (name == "." || name == "..") return std::string();
  return name;
}

// The name of an image beside a save: the texture's, in lower case with
// anything but letters, digits, '.', '-' and '_' (and a leading '.', which
// would hide the file) written as '_', then the CRC-32 of the PNG, then the
// `nth` other name when earlier ones were taken by other bytes.
std::string BesideName(const std::string& texture, const std::vector<unsigned char>& png, int nth) {
  std::string name = LowerCase(texture);
  for (char& c : name)
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_'))
      c = '_';
  if (!name.empty() && name[0] == '.') name[0] = '_';
  // A file name holds 255 bytes.
  name.resize(std::min<size_t>(name.size(), 200));
  uLong crc = crc32(0L, Z_NULL, 0);
  for (size_t at = 0; at < png.size(); at += 1u << 30)
    crc =
        crc32(crc, png.data() + at, static_cast<uInt>(std::min<size_t>(png.size() - at, 1u << 30)));
  char hash[9];
  std::snprintf(hash, sizeof hash, "%08lx", crc & 0xFFFFFFFFul);
  return name + "." + hash + (nth > 1 ? "-" + std::to_string(nth) : std::string()) + ".png";
}

// Whether `name` in `folder` is free for an image with the bytes `png`: no
// file there, or a regular one with those very bytes, which the save then
// shares.
bool FreeFor(const std::string& folder, const std::string& name,
             const std::vector<unsigned char>& png) {
  const std::string path = folder + name;
  struct stat s;
  if (::lstat(path.c_str(), &s) != 0) return errno == ENOENT;
  if (!S_ISREG(s.st_mode) || static_cast<std::uint64_t>(s.st_size) != png.size()) return false;
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return false;
  std::vector<unsigned char> bytes(1 << 16);
  size_t compared = 0;
  bool same = true;
  while (same) {
    const ssize_t got = ::read(fd, bytes.data(), bytes.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      same = got == 0 && compared == png.size();
      break;
    }
    const size_t count = static_cast<size_t>(got);
    same = compared + count <= png.size() &&
           std::memcmp(bytes.data(), png.data() + compared, count) == 0;
    compared += count;
  }
  ::close(fd);
  return same;
}

std::string SizeText(std::uint64_t bytes) {
  return std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB";
}

// The bytes of the regular file `image` was found as, read without waiting
// on anything that is not one and without following a link put in its place
// since; at most `room` of them. Empty with `why` set when it can't be read.
std::vector<unsigned char> ReadTextureFile(const TextureImage& image, std::uint64_t room,
                                           std::string& why) {
  std::vector<unsigned char> bytes;
  const int fd =
      ::open(image.source.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    why = errno == ELOOP ? "it became a link since it was found" : std::strerror(errno);
    return bytes;
  }
  struct stat s;
  if (::fstat(fd, &s) != 0 || !S_ISREG(s.st_mode)) {
    why = "not a regular file";
  } else if (s.st_dev != image.device || s.st_ino != image.inode) {
    why = "it was replaced since it was found";
  } else if (s.st_size > kMaxTextureFileBytes) {
    why = "larger than 256 MiB";
  } else if (static_cast<std::uint64_t>(s.st_size) > room) {
    why = "its " + SizeText(static_cast<std::uint64_t>(s.st_size)) +
          " are more than the memory limit leaves for it (" + SizeText(room) + ")";
  } else {
    bytes.resize(static_cast<size_t>(s.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        why = got < 0 ? std::strerror(errno) : "it changed while it was read";
        bytes.clear();
        break;
      }
      done += static_cast<size_t>(got);
    }
  }
  ::close(fd);
  return bytes;
}

// Whether `path` (links resolved) is `folder` (links resolved) or inside it.
bool Inside(const std::string& path, const std::string& folder) {
  if (folder.empty()) return false;
  if (folder == "/") return true;
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         path[folder.size()] == '/';
}

// A texture's name in a line for the user: its control characters (a name is
// anyone's bytes) as '_', so no name ends the line.
std::string Printable(const std::string& name) {
  std::string bytes = name;
  for (char& c : bytes) {
    const unsigned char byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || (byte >= 0x7F && byte < 0xA0)) c = '_';
  }
  return NameText(bytes.c_str());
}

}  // namespace

// What a look-up found: the file to read, or, when it found none, why not
// when there is more to say than that it isn't there.
struct SaveTextures::Found {
  std::string path;
  struct stat file {};
  std::string why;
};

SaveTextures::Found SaveTextures::Find(const std::string& texture,
                                       const std::vector<std::string>& folders) const {
  Found found;
  for (const std::string& folder : folders) {
    const FolderListings::Listing& listing = listings_->Of(folder);
    const std::string* name = listing.Find(texture);
    if (name == nullptr) continue;
    std::string path = folder + (folder.empty() || folder.back() == '/' ? "" : "/") + *name;
    struct stat s;
    if (::lstat(path.c_str(), &s) != 0) continue;
    if (S_ISLNK(s.st_mode)) {
      std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr),
                                                       &std::free);
      if (real == nullptr) continue;
      // The link may lead inside its own folder or into a texture folder the
      // user named, nowhere else.
      const bool allowed = Inside(real.get(), listing.realPath) ||
                           std::any_of(textureFolders_.begin(), textureFolders_.end(),
                                       [&](const std::string& named) {
                                         return Inside(real.get(), listings_->Of(named).realPath);
                                       });
      if (!allowed) {
        if (found.why.empty())
          found.why = "a link to a file outside " + (folder.empty() ? std::string(".") : folder) +
                      ", not followed";
        continue;
      }
      path = real.get();
      if (::lstat(path.c_str(), &s) != 0) continue;
    }
    if (!S_ISREG(s.st_mode)) continue;
    found.path = path;
    found.file = s;
    found.why.clear();
    return found;
  }
  return found;
}

SaveTextures::SaveTextures(qmModel* model, const SaveSettings& settings,
                           const std::vector<bool>& materials, const std::string& savePath) {
  const int count = qmModel_GetMaterialCount(model);
  imageOf_.assign(static_cast<size_t>(count), -1);
  const size_t slash = savePath.find_last_of('/');
  folder_ = slash == std::string::npos ? std::string() : savePath.substr(0, slash + 1);
  if (!settings.textures) return;

  std::vector<std::string> folders;
  if (!settings.source.empty()) {
    const size_t sourceSlash = settings.source.find_last_of('/');
    folders.push_back(
        sourceSlash == std::string::npos ? "." : settings.source.substr(0, sourceSlash + 1));
    sourceName_ = FileName(settings.source);
  }
  folders.insert(folders.end(), settings.textureFolders.begin(), settings.textureFolders.end());
  textureFolders_ = settings.textureFolders;
  if (folders.empty()) return;
  listings_ = settings.folderListings != nullptr ? settings.folderListings
                                                 : std::make_shared<FolderListings>();
  if (const std::uint64_t limit = qmModel_GetMemoryLimit(model); limit != 0) {
    const std::uint64_t held = qmModel_GetMemoryHeld(model);
    memoryRoom_ = limit > held ? limit - held : 0;
  }

  for (int m = 0; m < count && m < static_cast<int>(materials.size()); ++m) {
    if (!materials[static_cast<size_t>(m)]) continue;
    const std::string texture = TextureOf(qmMaterial_GetName(qmModel_GetMaterialAt(model, m)));
    if (texture.empty()) continue;
    const Found found = Find(texture, folders);
    if (found.path.empty()) {
      std::vector<std::string>& said = found.why.empty() ? notFound_ : unreadable_;
      const std::string line =
          Printable(texture) + (found.why.empty() ? std::string() : " (" + found.why + ")");
      if (std::find(said.begin(), said.end(), line) == said.end()) said.push_back(line);
      continue;
    }
    // Names that differ in case, or by a flag, find the same file: one image.
    const auto same = std::find_if(images_.begin(), images_.end(), [&](const TextureImage& image) {
      return image.device == found.file.st_dev && image.inode == found.file.st_ino;
    });
    if (same != images_.end()) {
      imageOf_[static_cast<size_t>(m)] = static_cast<int>(same - images_.begin());
      continue;
    }
    TextureImage image;
    image.texture = texture;
    image.source = found.path;
    image.device = found.file.st_dev;
    image.inode = found.file.st_ino;
    imageOf_[static_cast<size_t>(m)] = static_cast<int>(images_.size());
    images_.push_back(std::move(image));
  }
}

void SaveTextures::Load() {
  std::vector<int> kept(images_.size(), -1);
  std::vector<TextureImage> loaded;
  // The PNGs kept count against the limit with the model until the save is
  // done; each image in turn gets what is left.
  std::uint64_t room = memoryRoom_;
  for (size_t n = 0; n < images_.size(); ++n) {
    std::string why;
    try {
      const std::vector<unsigned char> bytes = ReadTextureFile(images_[n], room, why);
      if (why.empty())
        images_[n].png = ImageAsPng(bytes.data(), bytes.size(), why,
                                    room == UINT64_MAX ? kNoImageMemoryLimit : room - bytes.size());
    } catch (const std::bad_alloc&) {
      why = "not enough memory for it";
    }
    if (!why.empty() || images_[n].png.empty()) {
      unreadable_.push_back(Printable(images_[n].texture) + " (" + (why.empty() ? "empty" : why) +
                            ")");
      continue;
    }
    if (room != UINT64_MAX) room -= std::min<std::uint64_t>(room, images_[n].png.size());
    // Named by its bytes, so saves into one folder share it; a name another
    // image holds (of this save or in the folder) goes to the next.
    TextureImage& image = images_[n];
    for (int nth = 1;; ++nth) {
      image.besideName = BesideName(image.texture, image.png, nth);
      const auto taken = std::find_if(loaded.begin(), loaded.end(), [&](const TextureImage& other) {
        return other.besideName == image.besideName;
      });
      if (taken != loaded.end() ? taken->png == image.png
                                : FreeFor(folder_, image.besideName, image.png))
        break;
      // The save fails, saying so, when the name is still taken as it is put in place.
      if (nth == 100) break;
    }
    kept[n] = static_cast<int>(loaded.size());
    loaded.push_back(std::move(images_[n]));
  }
  images_ = std::move(loaded);
  for (int& image : imageOf_)
    if (image >= 0) image = kept[static_cast<size_t>(image)];
}

int SaveTextures::ImageOf(int material) const {
  if (material < 0 || static_cast<size_t>(material) >= imageOf_.size()) return -1;
  return imageOf_[static_cast<size_t>(material)];
}

std::string SaveTextures::BesidePath(const TextureImage& image) const {
  return folder_ + image.besideName;
}

std::vector<std::string> SaveTextures::BesidePaths() const {
  std::vector<std::string> paths;
  for (const TextureImage& image : images_)
    if (std::find(paths.begin(), paths.end(), BesidePath(image)) == paths.end())
      paths.push_back(BesidePath(image));
  return paths;
}

std::string SaveTextures::Replaced(const std::vector<std::string>& written) const {
  for (const std::string& path : written) {
    struct stat target;
    if (::stat(path.c_str(), &target) != 0) continue;
    for (const TextureImage& image : images_) {
      struct stat source;
      if (::stat(image.source.c_str(), &source) == 0 && source.st_dev == target.st_dev &&
          source.st_ino == target.st_ino)
        return "its " + path + " would replace the texture " + image.source;
    }
  }
  return std::string();
}

std::string SaveTextures::MissingText() const {
  if (notFound_.empty() && unreadable_.empty()) return std::string();
  std::string text = "textures left out: ";
  if (!notFound_.empty()) {
    text +=
        JoinedList(notFound_, " and ") + (notFound_.size() == 1 ? " was" : " were") + " not found";
    if (!sourceName_.empty()) text += " beside " + sourceName_;
    if (!textureFolders_.empty())
      text += std::string(sourceName_.empty() ? " in " : " or in ") +
              JoinedList(textureFolders_, " and ");
  }
  if (!unreadable_.empty()) {
    if (!notFound_.empty()) text += "; ";
    text += "could not read " + JoinedList(unreadable_, " and ");
  }
  return text;
}
