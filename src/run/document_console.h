// The console lines of one document. A folder's documents overlap: the next
// one is opened and its pictures downloaded while the one before is saved.
// Its lines must still follow the earlier document's, so they are held back,
// in order, until it becomes the document the run shows.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace imgfill {

class DocumentConsole {
 public:
  // Shown at once, or held until show().
  enum class Start { Shown, Held };

  explicit DocumentConsole(Start start) : shown_(start == Start::Shown) {}
  DocumentConsole(const DocumentConsole&) = delete;
  DocumentConsole& operator=(const DocumentConsole&) = delete;

  // A line (or lines) for standard output / standard error.
  void out(std::string_view text) { write(Stream::Out, text); }
  void err(std::string_view text) { write(Stream::Err, text); }

  // Whether lines go straight to the console now. A status line (download
  // progress) is drawn only then: one held back has no place among the
  // earlier document's lines.
  bool shown() const { return shown_.load(std::memory_order_acquire); }

  // Writes the held lines in the order they came; later lines go straight
  // out. Idempotent.
  void show();

 private:
  enum class Stream { Out, Err };
  struct Line {
    Stream stream;
    std::string text;
  };
  void write(Stream stream, std::string_view text);

  std::mutex mu_;  // orders held lines against show()
  std::atomic<bool> shown_;
  std::vector<Line> held_;
};

}  // namespace imgfill
