/*
 * Sends a picture request and passes on only a 2xx response, filtering client errors through
 * redactAccessKey.
 */
#include "cache/fetch.h"

#include "net/redact.h"

namespace imgfill {

Result<std::unique_ptr<HttpResponse>> fetchResource(const std::string& fetchURL,
                                                    std::chrono::milliseconds timeLimit) {
  auto response = httpGet(fetchURL, timeLimit);
  if (!response) return fail(redactAccessKey(response.error()));
  int status = (*response)->status();
  // Closed here because the caller receives only the error.
  if (status < 200 || status > 299) {
    (*response)->close();
    return fail("unexpected status " + std::to_string(status));
  }
  return response;
}

}  // namespace imgfill
