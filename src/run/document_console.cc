#include "run/document_console.h"

#include "platform/console.h"

namespace imgfill {

namespace {

void put(bool toStdout, std::string_view text) {
  if (toStdout) {
    writeStdout(text);
  } else {
    writeStderr(text);
  }
}

}  // namespace

void DocumentConsole::write(Stream stream, std::string_view text) {
  if (!shown_.load(std::memory_order_acquire)) {
    std::lock_guard<std::mutex> lock(mu_);
    // Checked again under the lock: show() may have written the held lines
    // meanwhile, and this one must come after them.
    if (!shown_.load(std::memory_order_relaxed)) {
      held_.push_back({stream, std::string(text)});
      return;
    }
  }
  put(stream == Stream::Out, text);
}

void DocumentConsole::show() {
  std::lock_guard<std::mutex> lock(mu_);
  if (shown_.load(std::memory_order_relaxed)) return;
  for (const Line& line : held_) put(line.stream == Stream::Out, line.text);
  held_.clear();
  shown_.store(true, std::memory_order_release);
}

}  // namespace imgfill
