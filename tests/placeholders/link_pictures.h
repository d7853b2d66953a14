// Pictures for the links of a scan, made from files on disk as the run makes
// them from its downloads: what the rewriting tests hand the rewriters.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "base/error.h"
#include "placeholders/obtained_picture.h"

namespace imgfill::placeholderstest {

using LinkFiles = std::map<std::string, std::string>;  // link -> its picture file
using LinkFailures = std::map<std::string, Error>;     // link -> why its picture was not obtained

// One entry per link of `urls`: its file's picture, else its failure, else
// none (a link the rewriting must refuse). A file named by several links
// gives one picture, shared by them.
inline LinkPictures picturesFor(const std::vector<std::string>& urls, const LinkFiles& files,
                                const LinkFailures& failures = {}, const PictureOptions& options = {}) {
  LinkPictures pictures(urls.size());
  std::map<std::string, std::shared_ptr<const Result<Picture>>> made;
  for (std::size_t i = 0; i < urls.size(); ++i) {
    if (auto file = files.find(urls[i]); file != files.end()) {
      auto& picture = made[file->second];
      if (picture == nullptr) {
        picture = std::make_shared<const Result<Picture>>(makePicture(PictureSource::file(file->second), options));
      }
      pictures[i].picture = picture;
    } else if (auto failed = failures.find(urls[i]); failed != failures.end()) {
      pictures[i].notObtained = failed->second;
    }
  }
  return pictures;
}

}  // namespace imgfill::placeholderstest
