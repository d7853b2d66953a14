/*
 * Turns download progress into a one-line status text and decides when it is redrawn.
 * DownloadProgressLine owns a ProgressMeter and hands the downloads a hook; each call passes
 * through update(), which records a timed byte count and either returns new text or holds it back.
 * Whether meter_ is set is the on/off switch for the hook and for finish().
 */
#include "run/progress_line.h"

#include <cmath>
#include <cstdio>

#include "platform/console.h"

namespace imgfill {

std::string formatSpeed(double bytesPerSecond) {
  static constexpr const char* units[] = {"B/s", "KB/s", "MB/s", "GB/s", "TB/s"};
  constexpr std::size_t kUnitCount = sizeof units / sizeof units[0];
  double value = std::isfinite(bytesPerSecond) && bytesPerSecond > 0 ? bytesPerSecond : 0;
  std::size_t unit = 0;
  // Pick the unit after rounding, so that 1023.7 B/s reads "1.0 KB/s" rather
  // than "1024 B/s".
  while (unit + 1 < kUnitCount && std::round(value) >= 1024) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  // The limit is 9.95 rather than 10 because one decimal would round 9.96 up to "10.0"; it reads
  // "10 MB/s" instead.
  if (unit > 0 && value < 9.95) {
    std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  } else {
    std::snprintf(text, sizeof text, "%.0f %s", std::round(value), units[unit]);
  }
  return text;
}

std::string formatProgressLine(const DownloadProgress& progress,
                               std::optional<double> bytesPerSecond) {
  std::string line = "下载图片 " + std::to_string(progress.succeeded + progress.failed) + "/" +
                     std::to_string(progress.total);
  if (progress.failed > 0) line += "，失败 " + std::to_string(progress.failed);
  if (bytesPerSecond) line += "，" + formatSpeed(*bytesPerSecond);
  return line;
}

ProgressMeter::ProgressMeter(std::size_t total, Clock::time_point start) : total_(total) {
  // The zero-byte sample at the start is the first baseline: 2048 bytes one second later already
  // give 2.0 KB/s.
  samples_.push_back({start, 0});
}

std::string ProgressMeter::initialText() const {
  DownloadProgress none;
  none.total = total_;
  return formatProgressLine(none, std::nullopt);
}

std::optional<std::string> ProgressMeter::update(const DownloadProgress& progress,
                                                 Clock::time_point now) {
  // Recorded even when no redraw follows, so the speed misses nothing. With samples at 0 to 5 s
  // and now at 5 s, trimming drops 0 and 1 and measures from 2 s.
  samples_.push_back({now, progress.bytes});
  // Keep one sample at or before the start of the window as the baseline.
  while (samples_.size() > 2 && samples_[1].at <= now - speedWindow) samples_.pop_front();

  const bool allDone = progress.succeeded + progress.failed >= progress.total;
  // lastDrawn_ is empty until the first update, which therefore returns text at once.
  if (!allDone && lastDrawn_ && now - *lastDrawn_ < minRedrawInterval) return std::nullopt;
  lastDrawn_ = now;
  return formatProgressLine(progress, bytesPerSecond());
}

std::optional<double> ProgressMeter::bytesPerSecond() const {
  // samples_ is never empty: the constructor adds one and trimming stops at two.
  const sample& first = samples_.front();
  const sample& last = samples_.back();
  const std::chrono::duration<double> elapsed = last.at - first.at;
  if (elapsed.count() <= 0) return std::nullopt;
  return static_cast<double>(last.bytes - first.bytes) / elapsed.count();
}

DownloadProgressLine::DownloadProgressLine(std::size_t addresses, const DocumentConsole& console)
    : console_(console) {
  if (addresses == 0 || !stderrIsTerminal()) return;
  meter_.emplace(addresses, ProgressMeter::Clock::now());
  if (console_.shown()) {
    showStatusLine(meter_->initialText());
    drawn_ = true;
  }
}

DownloadProgressLine::~DownloadProgressLine() { finish(); }

DownloadProgressHook DownloadProgressLine::hook() {
  if (!meter_) return {};
  return [this](const DownloadProgress& progress) {
    // The scheduler never calls this from two threads at once.
    std::optional<std::string> text = meter_->update(progress, ProgressMeter::Clock::now());
    if (!console_.shown()) return;
    // Held back until now: drawn with this progress, however recent the
    // last (undrawn) text.
    if (!text && !drawn_) text = formatProgressLine(progress, meter_->bytesPerSecond());
    if (text) {
      showStatusLine(*text);
      drawn_ = true;
    }
  };
}

void DownloadProgressLine::finish() {
  if (!meter_) return;
  // The hook dereferences meter_ unchecked, so it must not run after this.
  meter_.reset();
  if (drawn_) clearStatusLine();
}

}  // namespace imgfill
