#include "cache/cache.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <utility>

#include "base/picture_format.h"
#include "cache/cache_files.h"
#include "cache/image_type.h"
#include "cache/picture_check.h"
#include "cache/sample_writer.h"
#include "keys/fetch_url.h"
#include "net/redact.h"
#include "platform/directories.h"
#include "platform/paths.h"
#include "platform/pending_file.h"
#include "platform/system_error_text.h"
#include "platform/utf8_path.h"
#include "text/unicode.h"

namespace imgfill {

namespace fs = std::filesystem;

namespace {

bool isHash(std::string_view text) {
  return text.size() == 40 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// The fixed temporary name "<hash>_tmp" of earlier versions, which two runs
// sharing the folder would both write.
bool isLegacyTemporary(std::string_view name) {
  return name.size() == 44 && name.ends_with("_tmp") && isHash(name.substr(0, 40));
}

void removeLegacyTemporary(const std::string& cacheDir, const std::string& hash) {
  const fs::path legacy = pathFromUtf8(paths::joinPath(cacheDir, hash + "_tmp"));
  std::error_code ec;
  if (fs::is_regular_file(fs::symlink_status(legacy, ec))) fs::remove(legacy, ec);
}

// Every download writes a file of its own, with no name until it is
// complete, and only then links it in under its final name; a cache entry
// is therefore only ever a whole download. When another run (or thread)
// put the same picture in place first, its file is as good as ours.
Result<std::string> download(const imageRequest& req, const std::string& cacheDir,
                             const std::string& hash, const FetchContext& fetch, PicturesToName* toName,
                             const NewPictureHook& beforeNaming) {
  removeLegacyTemporary(cacheDir, hash);

  IMGFILL_ASSIGN_OR_RETURN(auto fetchURL, buildFetchURL(req, fetch.keys));
  IMGFILL_ASSIGN_OR_RETURN(auto response, fetchResource(fetchURL, fetch.timeLimit));
  HttpResponse& body = *response;

  // Each file is flushed before its name; the folder is not flushed, as a
  // name that a power cut loses means only another download.
  std::unique_ptr<PendingFile> held = toName != nullptr ? toName->takeMade() : nullptr;
  if (held == nullptr) {
    held = std::make_unique<PendingFile>(downloadFileOptions());
    if (int code = held->create(pathFromUtf8(cacheDir), hash); code != 0) {
      return fail("create temporary file in " + cacheDir + ": " + systemErrorText(code));
    }
  }
  PendingFile& file = *held;
  PictureCheck check;
  auto sample = writeToFileWithSample(file, cacheDir, [&body, &check](char* buffer, std::size_t size) {
    Result<std::size_t> n = body.read(buffer, size);
    if (n) check.add(std::string_view(buffer, *n));
    return n;
  });
  // The body goes before the temporary file, whatever happened.
  body.close();
  IMGFILL_RETURN_IF_ERROR(sample);
  // A body that ended when the server closed the connection may be cut
  // short; a picture that stops before its end mark is not kept.
  if (std::string missing = check.missingEnd(); !missing.empty()) return fail("image cut short: " + missing);

  IMGFILL_ASSIGN_OR_RETURN(auto ext, resolveExtension(req.NormalizedURL, body.contentType(), *sample));

  std::string finalPath = paths::joinPath(cacheDir, hash + ext);
  if (toName != nullptr) {
    if (beforeNaming) beforeNaming(finalPath, file.readablePath());
    toName->add(std::move(held), finalPath);
    return finalPath;
  }
  int code = file.publishNew(pathFromUtf8(finalPath));
  if (code == EEXIST) return finalPath;
  if (code != 0) return fail("put " + finalPath + " in place: " + systemErrorText(code));
  return finalPath;
}

}  // namespace

PendingFileOptions downloadFileOptions() {
  PendingFileOptions options;
  options.flushFolder = false;
  return options;
}

std::string cacheDirName(std::string_view inputPath) {
  // Names from either kind of system part at '/' and '\\' alike.
  std::string base = paths::lastElement(inputPath, paths::Separators::anySystem);
  std::string_view ext = paths::pathExtension(inputPath);
  if (base.size() >= ext.size() && std::string_view(base).substr(base.size() - ext.size()) == ext) {
    base.resize(base.size() - ext.size());
  }
  return base + "_images";
}

std::string cachedImage(const imageRequest& req, const std::string& cacheDir) {
  return findExistingImage(cacheDir, hashURL(req.NormalizedURL));
}

void CachedPictures::list() {
  constexpr std::size_t kDigest = 40;
  std::error_code ec;
  fs::directory_iterator it(pathFromUtf8(cacheDir_), ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    const std::string name = utf8FromPath(it->path().filename());
    if (name.size() > kDigest && name[kDigest] == '.') digests_.insert(asciiLower(name.substr(0, kDigest)));
  }
  listed_ = !ec;
}

std::string CachedPictures::find(const imageRequest& req) {
  const std::string hash = hashURL(req.NormalizedURL);
  if (listed_ && digests_.count(hash) == 0) return {};
  std::string found = findExistingImage(cacheDir_, hash);
  if (found.empty() && !missed_) {
    missed_ = true;
    list();
  }
  return found;
}

void forgetUnreadableDownload(const std::string& path) {
  const fs::path file = pathFromUtf8(path);
  char head[kPictureSignatureBytes];
  std::streamsize got = 0;
  {
    std::ifstream in(file, std::ios::binary);
    if (!in.is_open()) return;
    in.read(head, sizeof head);
    got = in.gcount();
  }
  if (sniffPicture(std::string_view(head, static_cast<std::size_t>(got))) != PictureFormat::Other) return;
  std::error_code ec;
  fs::remove(file, ec);
}

void clearStaleDownloads(const std::string& cacheDir) {
  removeStaleTemporaries(pathFromUtf8(cacheDir), isHash, isLegacyTemporary);
}

Result<std::string> ensureImage(const imageRequest& req, const std::string& cacheDir,
                                const FetchContext& fetch, PicturesToName* toName,
                                const NewPictureHook& beforeNaming) {
  IMGFILL_RETURN_IF_ERROR(createDirectories(pathFromUtf8(cacheDir)));
  std::string hash = hashURL(req.NormalizedURL);
  if (std::string cached = findExistingImage(cacheDir, hash); !cached.empty()) return cached;
  auto path = download(req, cacheDir, hash, fetch, toName, beforeNaming);
  if (!path) return fail(redactAccessKey(path.error()));
  return path;
}

}  // namespace imgfill
