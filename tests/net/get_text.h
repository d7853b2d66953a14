// A whole response in memory, for the tests that only look at a small body.
#pragma once

#include <chrono>
#include <cstddef>
#include <limits>
#include <string>

#include "net/http_client.h"

namespace imgfill::nettest {

struct TextResponse {
  int status = 0;
  std::string contentType;
  std::string body;
};

// httpGet, then the whole body. A body longer than `maxBodyBytes` fails with
// "response body exceeds N bytes".
inline Result<TextResponse> httpGetText(const std::string& url, std::chrono::milliseconds timeLimit,
                                        std::size_t maxBodyBytes = std::numeric_limits<std::size_t>::max()) {
  IMGFILL_ASSIGN_OR_RETURN(auto response, httpGet(url, timeLimit));
  TextResponse out;
  out.status = response->status();
  out.contentType = response->contentType();
  char buffer[16384];
  for (;;) {
    IMGFILL_ASSIGN_OR_RETURN(auto n, response->read(buffer, sizeof buffer));
    if (n == 0) break;
    if (out.body.size() + n > maxBodyBytes) {
      return fail("response body exceeds " + std::to_string(maxBodyBytes) + " bytes");
    }
    out.body.append(buffer, n);
  }
  return out;
}

}  // namespace imgfill::nettest
