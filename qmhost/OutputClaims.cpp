#include "OutputClaims.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "SaveContent.h"

namespace fs = std::filesystem;

namespace {

// The identity of a folder an output goes into: "DEVICE:INODE" of the folder,
// or, for one not made yet, of its nearest folder that is, followed by the
// path from there ("DEVICE:INODE/new/deeper"). Links and other spellings of
// a folder that exists come to the same identity; for the rest the path
// string is all there is.
std::string FolderIdentity(const std::string& folder) {
  fs::path existing = folder.empty() ? fs::path(".") : fs::path(folder);
  fs::path below;
  for (;;) {
    struct stat s;
    if (::stat(existing.c_str(), &s) == 0 && S_ISDIR(s.st_mode)) {
      std::string identity = std::to_string(s.st_dev) + ":" + std::to_string(s.st_ino);
      const std::string rest = below.lexically_normal().string();
      if (!rest.empty() && rest != ".") identity += "/" + rest;
      return identity;
    }
    const fs::path parent = existing.parent_path();
    if (existing == "." || parent == existing || existing.filename().empty()) break;
    below = below.empty() ? existing.filename() : existing.filename() / below;
    existing = parent.empty() ? fs::path(".") : parent;
  }
  std::error_code ignored;
  return fs::absolute(folder, ignored).lexically_normal().string();
}

}  // namespace

std::string OutputClaims::KeyOf(const std::string& path) {
  const fs::path whole(path);
  const std::string folder = whole.parent_path().string();
  auto known = folders_.find(folder);
  if (known == folders_.end()) known = folders_.emplace(folder, FolderIdentity(folder)).first;
  return known->second + "/" + whole.filename().string();
}

std::vector<std::vector<std::size_t>> SharedNames(OutputClaims& claims,
                                                  const std::vector<std::string>& outputs) {
  std::map<std::string, std::vector<std::size_t>> byStem;
  std::vector<std::string> stems;
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    stems.push_back(WithoutExtension(claims.Key(outputs[n])));
    byStem[stems.back()].push_back(n);
  }
  std::vector<std::vector<std::size_t>> earlier(outputs.size());
  const auto take = [&](std::size_t file, const std::vector<std::size_t>& others) {
    for (std::size_t other : others)
      if (other < file) earlier[file].push_back(other);
  };
  for (std::size_t n = 0; n < outputs.size(); ++n) {
    const std::string& stem = stems[n];
    take(n, byStem[stem]);
    // Names that start this one: "a/ship" for "a/ship.lod1".
    for (std::size_t dot = stem.find('.', stem.find_last_of('/') + 1); dot != std::string::npos;
         dot = stem.find('.', dot + 1)) {
      const auto shorter = byStem.find(stem.substr(0, dot));
      if (shorter != byStem.end()) take(n, shorter->second);
    }
    // Names this one starts: "a/ship.lod1" for "a/ship".
    const std::string start = stem + ".";
    for (auto longer = byStem.lower_bound(start);
         longer != byStem.end() && longer->first.compare(0, start.size(), start) == 0; ++longer)
      take(n, longer->second);
  }
  return earlier;
}
