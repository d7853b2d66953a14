// Download throughput of the worker pool against a local server that
// answers every image after a fixed delay. Prints the wall time against the
// ideal (every worker busy all the time) and the connections the server
// accepted (one per worker when connections are kept alive and reused).
//
// Usage: download_bench [images] [threads] [delay-ms]   (defaults 200 8 50)

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "download/scheduler.h"
#include "keys/rkey_manager.h"
#include "links/links.h"
#include "support/net/scoped_env.h"
#include "support/net/test_server.h"

namespace {

long argOr(int argc, char** argv, int i, long fallback) {
  if (argc <= i) return fallback;
  char* end = nullptr;
  const long v = std::strtol(argv[i], &end, 10);
  return (end != argv[i] && *end == '\0' && v > 0) ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace imgfill;
  const long images = argOr(argc, argv, 1, 200);
  const long threads = argOr(argc, argv, 2, 8);
  const long delayMs = argOr(argc, argv, 3, 50);

  testnet::ScopedNoProxy noProxy;
  testnet::TestServerOptions options;
  options.threads = static_cast<std::size_t>(threads) * 2 + 8;
  testnet::TestServer server(options);

  std::string body("\x89PNG\r\n\x1a\n", 8);
  body.append(4096, 'p');
  std::vector<imageRequest> requests;
  for (long i = 0; i < images; ++i) {
    const std::string path = "/img" + std::to_string(i) + ".png";
    testnet::Reply reply = testnet::okReply(body, "image/png");
    reply.delay = std::chrono::milliseconds(delayMs);
    server.route(path, reply);
    Result<imageRequest> req = preprocessImageRequest(server.url(path), Settings{});
    if (!req) {
      std::fprintf(stderr, "%s\n", req.error().message().c_str());
      return 1;
    }
    requests.push_back(*std::move(req));
  }

  std::string dir = (std::filesystem::temp_directory_path() / "imgfill-bench-XXXXXX").string();
  if (::mkdtemp(dir.data()) == nullptr) {
    std::fprintf(stderr, "cannot create a temporary folder\n");
    return 1;
  }

  rkeyManager keys("");  // no picture here needs an access key
  DownloadWorkers workers(threads);
  const auto start = std::chrono::steady_clock::now();
  const DownloadOutcome out = downloadImages(requests, dir, 1, FetchContext{keys}, workers);
  const auto wall = std::chrono::steady_clock::now() - start;
  std::size_t obtained = 0;
  for (const Result<std::string>& o : out) obtained += o ? 1 : 0;

  const double wallMs = std::chrono::duration<double, std::milli>(wall).count();
  const long rounds = (images + threads - 1) / threads;
  const double idealMs = static_cast<double>(rounds * delayMs);
  std::printf("images %ld, threads %ld, server delay %ld ms\n", images, threads, delayMs);
  std::printf("obtained %zu, failed %zu\n", obtained, out.size() - obtained);
  std::printf("wall %.1f ms, ideal %.1f ms, ratio %.3f (target <= 1.15)\n", wallMs, idealMs,
              wallMs / idealMs);
  std::printf("connections accepted %zu for %ld workers (target: one per worker)\n",
              server.connectionCount(), threads);
  std::printf("most requests served at once %zu\n", server.maxConcurrency());

  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  server.stop();
  return obtained == out.size() ? 0 : 1;
}
