// The progress line of a document's downloads: done/total, failures and the
// current speed, redrawn in place on standard error while it is a terminal
// ("下载图片 12/40，失败 1，1.3 MB/s"). Nowhere else does it show: output
// that scripts read stays exactly the tool's lines.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

#include "download/scheduler.h"
#include "run/document_console.h"

namespace imgfill {

// Bytes per second as a short text: "0 B/s", "980 B/s", "1.3 KB/s",
// "12 MB/s" (units of 1024; one decimal below 10). A negative or non-finite
// rate reads as 0.
std::string formatSpeed(double bytesPerSecond);

// The text of the line: "下载图片 DONE/TOTAL", then "，失败 N" when something
// failed, then "，SPEED" when a speed is known.
std::string formatProgressLine(const DownloadProgress& progress,
                               std::optional<double> bytesPerSecond);

// Decides when the line is redrawn and what it says. Times come from the
// caller, so that the decisions do not depend on a real clock. Not
// thread-safe: one caller at a time.
class ProgressMeter {
 public:
  using Clock = std::chrono::steady_clock;
  // A terminal redrawn more often only flickers.
  static constexpr std::chrono::milliseconds minRedrawInterval{100};
  // The speed is that of the last few seconds, so that it follows changes
  // rather than averaging the whole document.
  static constexpr std::chrono::seconds speedWindow{3};

  ProgressMeter(std::size_t total, Clock::time_point start);

  // The text before anything finished.
  std::string initialText() const;

  // Records `progress` at `now` and returns the text to draw, or nothing
  // when the last drawing is more recent than minRedrawInterval. The final
  // state (every address finished) is always drawn.
  std::optional<std::string> update(const DownloadProgress& progress, Clock::time_point now);

  // Bytes per second over the last speedWindow of updates, or nothing
  // before any time has passed since the start.
  std::optional<double> bytesPerSecond() const;

 private:
  struct sample {
    Clock::time_point at;
    std::uint64_t bytes;
  };
  std::size_t total_;
  std::deque<sample> samples_;  // oldest first; the first lies just before the window
  std::optional<Clock::time_point> lastDrawn_;
};

// The progress line of one call of downloadImages, over `addresses`
// distinct addresses. Shown from construction until finish() only when
// standard error is a terminal and there is something to download;
// otherwise it does nothing at all. While the document's `console` holds
// its lines back, the line is not drawn; it appears with the next progress
// after that. `console` outlives the object.
class DownloadProgressLine {
 public:
  DownloadProgressLine(std::size_t addresses, const DocumentConsole& console);
  ~DownloadProgressLine();
  DownloadProgressLine(const DownloadProgressLine&) = delete;
  DownloadProgressLine& operator=(const DownloadProgressLine&) = delete;

  // The hook for downloadImages: empty when no line is shown, so that the
  // downloads then track no progress at all. The hook refers to this object.
  DownloadProgressHook hook();

  // Erases the line. Call it when the downloads have ended, before anything
  // else is printed. Idempotent.
  void finish();

 private:
  std::optional<ProgressMeter> meter_;  // set while the line is shown
  const DocumentConsole& console_;
  bool drawn_ = false;  // whether this line was ever drawn
};

}  // namespace imgfill
