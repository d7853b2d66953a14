// Shared pieces of the whole-tool tests: the console lines, the picture
// sizes a reader should see, the child environment that sends the tool
// through a proxy, and a background helper process.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "support/docx/fixture.h"

extern char** environ;

namespace imgfill::e2e {

namespace fs = std::filesystem;

inline const std::string kQueue = "Image download queue: ";
inline const std::string kCount = "成功下载的图片数量/总数量：";
inline const std::string kPath = "输出文件相对路径：";
inline const std::string kFailure = "图片下载失败：";

inline std::string placeholder(const std::string& link) { return "[图:" + link + "]"; }

// The three lines of a document with `total` distinct links of which `ok`
// were obtained.
inline std::string reportFor(int total, int ok, const std::string& shownPath) {
  return kQueue + std::to_string(total) + "\n" + kCount + std::to_string(ok) + "/" + std::to_string(total) +
         "\n" + kPath + shownPath + "\n";
}

inline std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (std::size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + needle.size())) {
    ++n;
  }
  return n;
}

// The lines of a text, each without its line feed; a last line without a
// line feed counts too.
inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Displayed size of a picture of `widthPx` x `heightPx` pixels at 96 pixels
// per inch, shrunk (never enlarged, aspect kept) first to the width limit,
// then to the height limit; default limits: 3/4 of the short side of A4 and
// its long side.
struct SizeMM {
  double width, height;
};

inline SizeMM displayedSize(std::int64_t widthPx, std::int64_t heightPx, double maxWidthMM = 157.5,
                            double maxHeightMM = 297.0) {
  if (widthPx <= 0 || heightPx <= 0) return {101.6, 76.2};
  double width = static_cast<double>(widthPx) / 96.0 * 25.4;
  double height = static_cast<double>(heightPx) / 96.0 * 25.4;
  double scale = width > maxWidthMM ? maxWidthMM / width : 1.0;
  height = height * scale;
  width = scale * width;
  if (height > maxHeightMM) {
    width = width * (maxHeightMM / height);
    height = maxHeightMM;
  }
  return {width, height};
}

// The same size in EMU as the document holds it (inches times 914400,
// truncated).
inline std::pair<std::int64_t, std::int64_t> displayedEmu(std::int64_t widthPx, std::int64_t heightPx) {
  SizeMM mm = displayedSize(widthPx, heightPx);
  return {static_cast<std::int64_t>(mm.width / 25.4 * 914400.0),
          static_cast<std::int64_t>(mm.height / 25.4 * 914400.0)};
}

// Environment for the tool: every HTTP and HTTPS request goes to `proxyURL`
// (nothing bypasses it), and TLS trusts only the CA file given.
inline std::map<std::string, std::optional<std::string>> proxiedEnvironment(
    const std::string& proxyURL, const std::optional<fs::path>& caFile) {
  std::map<std::string, std::optional<std::string>> env;
  for (const char* name : {"HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy", "NO_PROXY",
                           "SSL_CERT_DIR"}) {
    env[name] = std::nullopt;
  }
  env["http_proxy"] = proxyURL;
  env["https_proxy"] = proxyURL;
  if (caFile) {
    env["SSL_CERT_FILE"] = caFile->string();
  } else {
    env["SSL_CERT_FILE"] = std::nullopt;
  }
  return env;
}

// A helper program running in the background for the length of a test;
// stopped (SIGTERM, then reaped) when the object dies.
class BackgroundProcess {
 public:
  explicit BackgroundProcess(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (::posix_spawnp(&pid_, args[0], nullptr, nullptr, args.data(), environ) != 0) pid_ = -1;
  }
  ~BackgroundProcess() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  BackgroundProcess(const BackgroundProcess&) = delete;
  BackgroundProcess& operator=(const BackgroundProcess&) = delete;

  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

// Waits (bounded) until `path` exists and is not empty; its content, or
// empty when it never appeared.
inline std::string awaitFile(const fs::path& path, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  auto step = std::chrono::milliseconds(50);
  for (auto waited = std::chrono::milliseconds(0); waited < limit; waited += step) {
    std::error_code ec;
    if (fs::exists(path, ec) && fs::file_size(path, ec) > 0) return docxtest::readFile(path);
    std::this_thread::sleep_for(step);
  }
  return {};
}

}  // namespace imgfill::e2e
