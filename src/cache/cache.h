// The per-document image cache on disk and the download into it.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "base/error.h"
#include "cache/fetch.h"
#include "cache/pictures_to_name.h"
#include "links/image_request.h"

namespace imgfill {

// Name of the cache folder of the document at `inputPath`: its file name
// without the extension, followed by "_images" ("Report.final.DOCX" gives
// "Report.final_images", ".docx" gives "_images").
std::string cacheDirName(std::string_view inputPath);

// The path of the picture of `req` already in `cacheDir`, or empty when
// there is none: what ensureImage would answer from the cache, at the cost
// of at most six file-status queries and nothing else. Thread-safe.
std::string cachedImage(const imageRequest& req, const std::string& cacheDir);

// How a download's file is made: flushed before its name, its folder not
// flushed after (see ensureImage), so that files made ahead match.
PendingFileOptions downloadFileOptions();

// The path of the picture of `req` in `cacheDir` (joined to it, so relative
// when `cacheDir` is), from the cache or freshly downloaded into it.
// A cached picture is returned without any network access and without an
// access key. Otherwise the picture is downloaded into a file of this
// download's own, which gets its final name only once it is complete and
// its type is known, flushed to the disk first (its folder is not flushed:
// a name lost to a power cut means only another download); after any
// failure (an interruption included) no
// temporary file and no final file is left behind. A body beyond
// kMaxImageBytes fails with "image larger than 100 MiB". When another run
// or thread sharing the folder completes the same picture first, its file
// is returned. A PNG, JPEG or GIF body that ends before its end mark (as a
// body does that the server cut short by closing the connection) fails
// with "image cut short: <what is missing>" and is not kept. Error messages
// never show an access key.
// Keys come from `fetch.keys`; `fetch.timeLimit` bounds the download.
// With `toName`, a downloaded file is handed to it instead of being flushed
// and named here: the path returned holds the picture only once `toName`
// named it (nameAll), and a failure to name it is kept there; then
// `beforeNaming`, when set, is called first, on this thread, with the path
// that is returned and a path that reads the new file's bytes (valid
// during the call only), for whoever wants them before the name is given.
// Safe to call from several threads and processes, also for one address.
using NewPictureHook = std::function<void(const std::string& path, const std::filesystem::path& readable)>;
Result<std::string> ensureImage(const imageRequest& req, const std::string& cacheDir,
                                const FetchContext& fetch, PicturesToName* toName = nullptr,
                                const NewPictureHook& beforeNaming = {});

// The pictures of one cache folder, for many requests at once. Requests
// are looked up as cachedImage does until one is missing; then the folder
// is listed, once, and a later request is looked up only when a name of the
// listing starts with its digest. In a cold folder 200 requests took 7 to
// 10 ms of failed look-ups (six per request); a warm one, whose pictures
// are all there, is never listed. A folder that cannot be listed is looked
// up request by request. Not thread-safe.
class CachedPictures {
 public:
  explicit CachedPictures(std::string cacheDir) : cacheDir_(std::move(cacheDir)) {}

  // What cachedImage(req, cacheDir) answers, as far as the listing goes: a
  // picture that came after it is left to ensureImage.
  std::string find(const imageRequest& req);

 private:
  void list();

  std::string cacheDir_;
  bool missed_ = false;  // a request was missing: the folder has been listed, or tried
  bool listed_ = false;
  std::unordered_set<std::string> digests_;  // of the listed names, lower case
};

// Removes the cached file at `path` when its content is no picture of a
// known type (a page served in place of a picture): the run that meets it
// reports it where the picture was to be placed, and the next run asks for
// it again instead of failing on the cached copy for good. Call once the
// document no longer needs the file. Failures are ignored.
void forgetUnreadableDownload(const std::string& path);

// Removes from `cacheDir` what interrupted downloads left there: temporaries
// of processes that have ended, and "<hash>_tmp" files of earlier versions.
void clearStaleDownloads(const std::string& cacheDir);

}  // namespace imgfill
