// The names in the folders textures are looked up in, each folder listed once
// however many saves look in it: a batch of thousands of .msh files in one
// folder lists it once, not once a file. One FolderListings is shared by the
// saves of a run, from any thread.
//
//   auto listings = std::make_shared<FolderListings>();
//   settings.folderListings = listings;   // SaveSettings.h: every save of the run
//   const FolderListings::Listing& folder = listings->Of("up/");
//   const std::string* name = folder.Find("HULL.TGA");   // "hull.tga", or null
//
// A folder's names are those it had when it was first listed.
#ifndef QM_EXPORT_FOLDERLISTINGS_H
#define QM_EXPORT_FOLDERLISTINGS_H

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class FolderListings {
 public:
  struct Listing {
    // The folder with every link on its way resolved (realpath); empty when
    // it can't be listed.
    std::string realPath;
    // The names in it by their lower case, each list in byte order.
    std::unordered_map<std::string, std::vector<std::string>> byLowerCase;

    // The name in the folder that `name` is in any letter case: `name`
    // itself when it is there, else the first in byte order, so that every
    // run makes the same choice; null when none is.
    const std::string* Find(const std::string& name) const;
  };

  // The listing of `folder` (a path as given, "" for the current folder),
  // made on the first call for it; a folder that can't be read lists no
  // names. Calls for other folders go on while one is listed.
  const Listing& Of(const std::string& folder);

 private:
  struct Entry {
    std::once_flag listed;
    Listing listing;
  };
  std::mutex mutex_;
  std::unordered_map<std::string, std::unique_ptr<Entry>> entries_;
};

#endif  // QM_EXPORT_FOLDERLISTINGS_H
