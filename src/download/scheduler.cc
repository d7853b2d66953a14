#include "download/scheduler.h"

#include <algorithm>
#include <map>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "cache/cache.h"
#include "download/attempt.h"
#include "platform/pending_file.h"
#include "platform/utf8_path.h"

namespace imgfill {
namespace {

// Running totals for the progress hook; its lock serialises the hook.
class ProgressTracker {
 public:
  ProgressTracker(const DownloadProgressHook& hook, std::size_t total, const PicturesToName& toName)
      : hook_(hook), toName_(toName) {
    progress_.total = total;
  }

  void finished(const Result<std::string>& outcome) {
    if (!hook_) return;
    std::uint64_t size = 0;
    if (outcome) {
      // A new picture's file may still wait for its name.
      size = toName_.sizeOf(*outcome);
      std::error_code ec;
      const std::uintmax_t s = size == 0 ? std::filesystem::file_size(pathFromUtf8(*outcome), ec) : size;
      if (!ec) size = s;
    }
    std::lock_guard<std::mutex> lock(mu_);
    if (outcome) {
      ++progress_.succeeded;
      progress_.bytes += size;
    } else {
      ++progress_.failed;
    }
    hook_(progress_);
  }

 private:
  const DownloadProgressHook& hook_;
  const PicturesToName& toName_;
  std::mutex mu_;
  DownloadProgress progress_;
};

}  // namespace

DownloadOutcome downloadImages(const std::vector<imageRequest>& requests, const std::string& cacheDir,
                               std::int64_t retry, const FetchContext& fetch, DownloadWorkers& workers,
                               const DownloadProgressHook& onProgress, const RequestDoneHook& onDone,
                               const RequestSettledHook& onSettled, const std::function<void()>& meanwhile) {
  const std::function<void()>* ownWork = meanwhile ? &meanwhile : nullptr;
  DownloadOutcome outcome(requests.size());
  // A new picture is settled once it has its name: which request a name
  // belongs to is noted as the picture is handed over for naming.
  std::mutex namingMu;
  std::map<std::string, std::size_t> requestOfName;
  PicturesToName::NamedHook named;
  if (onSettled) {
    named = [&](const std::string& finalPath, const Error* failure) {
      std::size_t i = 0;
      {
        std::lock_guard<std::mutex> lock(namingMu);
        const auto found = requestOfName.find(finalPath);
        if (found == requestOfName.end()) return;  // every picture handed over was noted
        i = found->second;
      }
      onSettled(i, failure == nullptr ? Result<std::string>(finalPath) : Result<std::string>(fail(*failure)));
    };
  }
  PicturesToName toName(named);
  ProgressTracker progress(onProgress, requests.size(), toName);

  // Pictures already in the cache are answered here: a document whose
  // pictures are all cached gives the workers nothing. (Told of on the
  // workers instead, 200 cached pictures took as long and a quarter more
  // CPU.) What is left goes to the workers, each address still tried
  // through the cache first.
  std::vector<std::size_t> toFetch;
  CachedPictures inCache(cacheDir);
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (std::string cached = inCache.find(requests[i]); !cached.empty()) {
      outcome[i] = std::move(cached);
      progress.finished(outcome[i]);
      if (onDone) onDone(i, outcome[i], pathFromUtf8(*outcome[i]));
      if (onSettled) onSettled(i, outcome[i]);
    } else {
      // The first picture to download: the HTTP library loads while the
      // rest of the cache is looked at and the workers start.
      if (toFetch.empty() && fetch.preload != nullptr) fetch.preload->start();
      toFetch.push_back(i);
    }
  }

  // The workers' files are made ahead, one for each worker, while they wait
  // on the network (nameless ones only: a named one left by a process that
  // was stopped would stay).
  if (!toFetch.empty() && PendingFile::systemMakesNameless()) {
    toName.makeAhead(pathFromUtf8(cacheDir), std::min(workers.size(), toFetch.size()), downloadFileOptions());
  }
  // Each worker writes only the outcomes of the indices it took, and
  // forEach returns after every worker is through: no lock is needed.
  workers.forEach(toFetch.size(), [&](std::size_t k) {
    const std::size_t i = toFetch[k];
    // A new picture is told of while its file is still this worker's, so
    // that the path that reads it stays valid during the call.
    bool told = false;
    NewPictureHook beforeNaming;
    if (onDone || onSettled) {
      beforeNaming = [&](const std::string& path, const std::filesystem::path& readable) {
        told = true;
        if (onDone) onDone(i, Result<std::string>(path), readable);
        if (onSettled) {
          std::lock_guard<std::mutex> lock(namingMu);
          requestOfName.emplace(path, i);
        }
      };
    }
    outcome[i] = attemptDownload(requests[i], cacheDir, retry, fetch, &toName, beforeNaming);
    progress.finished(outcome[i]);
    if (told) return;  // settled once named
    if (onDone) onDone(i, outcome[i], outcome[i] ? pathFromUtf8(*outcome[i]) : std::filesystem::path());
    if (onSettled) onSettled(i, outcome[i]);
  }, DownloadWorkers::Turn::Queued, ownWork);
  // The new pictures were handed over as each came in; the last of them
  // are flushed and named now, on the workers, and a picture that
  // could not be named fails. That short work goes ahead of the downloads of
  // a document started meanwhile.
  toName.nameAll([&workers, ownWork](std::size_t count, const std::function<void(std::size_t)>& name) {
    workers.forEach(count, name, DownloadWorkers::Turn::Next, ownWork);
  });
  for (std::size_t i : toFetch) {
    if (!outcome[i]) continue;
    if (const Error* failed = toName.failure(*outcome[i])) outcome[i] = fail(*failed);
  }
  // The cache folder is not flushed: each picture was flushed before it got
  // its name, so a name that a power cut keeps always holds a whole picture,
  // and one it loses means only another download. (A flush of the folder
  // per document was 240 ms of a cold run over 200 documents.)
  return outcome;
}

}  // namespace imgfill
