/*
 * Repeats the cache lookup and download until one yields a path or the attempts run out, each new
 * result replacing the last failure.
 */
#include "download/attempt.h"

#include "cache/cache.h"

namespace imgfill {

Result<std::string> attemptDownload(const imageRequest& req, const std::string& cacheDir,
                                    std::int64_t retry, const FetchContext& fetch,
                                    PicturesToName* toName, const NewPictureHook& beforeNaming) {
  const std::int64_t attempts = retry >= 1 ? retry : 1;
  Result<std::string> outcome = ensureImage(req, cacheDir, fetch, toName, beforeNaming);
  // The call above was attempt one, so a retry of 3 leaves two more here, and 1 or less leaves
  // none.
  for (std::int64_t done = 1; !outcome && done < attempts; ++done) {
    outcome = ensureImage(req, cacheDir, fetch, toName, beforeNaming);
  }
  return outcome;
}

}  // namespace imgfill
