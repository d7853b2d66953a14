#include "cache/cache.h"

#include <filesystem>
#include <system_error>

#include "cache/cache_files.h"
#include "cache/image_type.h"
#include "cache/sample_writer.h"
#include "keys/fetch_url.h"
#include "net/redact.h"
#include "platform/paths.h"
#include "platform/utf8_path.h"

namespace imgfill {

namespace fs = std::filesystem;

namespace {

bool isSeparator(char c) { return c == '/' || c == '\\'; }

// The last element of `path`, after trailing separators and a drive name
// are taken off.
std::string_view lastElement(std::string_view path) {
  if (path.empty()) return ".";
  while (!path.empty() && isSeparator(path.back())) path.remove_suffix(1);
  if (path.size() >= 2 && path[1] == ':' &&
      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
    path.remove_prefix(2);
  }
  std::size_t cut = path.find_last_of("/\\");
  if (cut != std::string_view::npos) path.remove_prefix(cut + 1);
  return path.empty() ? "/" : path;
}

// Removes the temporary file on every failing way out; a failure of that
// removal is of no interest next to the error being returned.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (armed_) {
      std::error_code ignored;
      fs::remove(pathFromUtf8(path_), ignored);
    }
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::string& path() const { return path_; }
  void keep() { armed_ = false; }

 private:
  std::string path_;
  bool armed_ = true;
};

Result<std::string> download(const imageRequest& req, const std::string& cacheDir,
                             const std::string& hash, std::chrono::milliseconds timeLimit) {
  TemporaryFile tmp(paths::joinPath(cacheDir, hash + "_tmp"));
  std::error_code ec;
  fs::remove(pathFromUtf8(tmp.path()), ec);
  if (ec) {
    tmp.keep();  // it could not be removed, and it is not ours
    return fail("remove " + tmp.path() + ": " + ec.message());
  }

  auto fetchURL = buildFetchURL(req);
  if (!fetchURL) return fail(fetchURL.error());
  auto response = fetchResource(*fetchURL, timeLimit);
  if (!response) return fail(response.error());
  HttpResponse& body = **response;

  auto sample = writeToFileWithSample(
      tmp.path(), [&body](char* buffer, std::size_t size) { return body.read(buffer, size); });
  // The body goes before the temporary file, whatever happened.
  body.close();
  if (!sample) return fail(sample.error());

  auto ext = resolveExtension(req.NormalizedURL, body.contentType(), *sample);
  if (!ext) return fail(ext.error());

  std::string finalPath = paths::joinPath(cacheDir, hash + *ext);
  fs::rename(pathFromUtf8(tmp.path()), pathFromUtf8(finalPath), ec);
  if (ec) return fail("rename " + tmp.path() + " " + finalPath + ": " + ec.message());
  tmp.keep();
  return finalPath;
}

}  // namespace

std::string cacheDirName(std::string_view inputPath) {
  std::string_view base = lastElement(inputPath);
  std::string_view ext = pathExtension(inputPath);
  if (base.size() >= ext.size() && base.substr(base.size() - ext.size()) == ext) {
    base.remove_suffix(ext.size());
  }
  return std::string(base) + "_images";
}

std::string cachedImage(const imageRequest& req, const std::string& cacheDir) {
  return findExistingImage(cacheDir, hashURL(req.NormalizedURL));
}

Result<std::string> ensureImage(const imageRequest& req, const std::string& cacheDir,
                                std::chrono::milliseconds timeLimit) {
  if (auto made = makeCacheFolder(cacheDir); !made) return fail(made.error());
  std::string hash = hashURL(req.NormalizedURL);
  if (std::string cached = findExistingImage(cacheDir, hash); !cached.empty()) return cached;
  auto path = download(req, cacheDir, hash, timeLimit);
  if (!path) return fail(redactAccessKey(path.error()));
  return path;
}

Result<std::string> ensureImage(const imageRequest& req, const std::string& cacheDir) {
  return ensureImage(req, cacheDir, imageFetchTimeLimit);
}

}  // namespace imgfill
