/*
 * Lists each folder once per FolderListings, its names grouped by lower case for matching in any
 * letter case. Of hands out one Entry per folder under the mutex, then lists it outside the lock
 * through call_once, so other folders go on meanwhile.
 */
#include "FolderListings.h"

#include <dirent.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "SaveContent.h"

namespace {

FolderListings::Listing List(const std::string& folder) {
  FolderListings::Listing listing;
  // An empty folder means the current one, which opendir needs spelled as ".".
  const std::string path = folder.empty() ? "." : folder;
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) return listing;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    listing.byLowerCase[LowerCase(name)].push_back(name);
  }
  ::closedir(dir);
  // Sorted so Find can use lower_bound, and so the front is the first name in byte order.
  for (auto& [lower, names] : listing.byLowerCase) std::sort(names.begin(), names.end());
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    listing.realPath = real;
    std::free(real);
  }
  return listing;
}

}  // namespace

const std::string* FolderListings::Listing::Find(const std::string& name) const {
  const auto found = byLowerCase.find(LowerCase(name));
  if (found == byLowerCase.end()) return nullptr;
  const std::vector<std::string>& names = found->second;
  const auto exact = std::lower_bound(names.begin(), names.end(), name);
  // Entries "HULL.TGA" and "hull.tga" with Find("Hull.tga") give "HULL.TGA", the front, since 'H'
  // sorts before 'h'.
  return exact != names.end() && *exact == name ? &*exact : &names.front();
}

const FolderListings::Listing& FolderListings::Of(const std::string& folder) {
  Entry* entry;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    std::unique_ptr<Entry>& slot = entries_[folder];
    if (slot == nullptr) slot = std::make_unique<Entry>();
    entry = slot.get();
  }
  std::call_once(entry->listed, [&] { entry->listing = List(folder); });
  return entry->listing;
}
