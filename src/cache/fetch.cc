#include "cache/fetch.h"

#include "net/redact.h"
#include "uri/uri.h"

namespace imgfill {

Result<std::unique_ptr<HttpResponse>> fetchResource(const std::string& rawURL,
                                                    std::chrono::milliseconds timeLimit) {
  auto parsed = parseURI(rawURL);
  if (!parsed) return fail(redactAccessKey(wrapError("parse url", parsed.error())));
  if (parsed->scheme.empty()) return fail(redactAccessKey("url missing scheme: " + rawURL));

  auto response = httpGet(writeURI(*parsed), timeLimit);
  if (!response) return fail(redactAccessKey(response.error()));
  int status = (*response)->status();
  if (status < 200 || status > 299) {
    (*response)->close();
    return fail("unexpected status " + std::to_string(status));
  }
  return response;
}

}  // namespace imgfill
