// The turn of a folder's document to change anything. A document may be
// opened and scanned while the one before it is still downloading, but it
// creates nothing and downloads nothing until that one is past every step
// that could stop the run before its downloads: a run that stops on a
// document that cannot be opened leaves the documents after it untouched.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>

namespace imgfill {

// What one document tells the next: go on, or stop (the run ends with it).
class DocumentSignal {
 public:
  // The first call counts; later ones change nothing.
  void send(bool go) {
    {
      std::lock_guard<std::mutex> lock(mu_);
      if (go_) return;
      go_ = go;
    }
    sent_.notify_all();
  }

  // Waits for the signal; true for go.
  bool wait() const {
    std::unique_lock<std::mutex> lock(mu_);
    sent_.wait(lock, [this] { return go_.has_value(); });
    return *go_;
  }

 private:
  mutable std::mutex mu_;
  mutable std::condition_variable sent_;
  std::optional<bool> go_;
};

// The signals of one document: the one it waits for (null: nothing to wait
// for) and the one it sends (null: nobody waits). A document that ends
// before it sent anything sends stop.
struct DocumentTurn {
  std::shared_ptr<const DocumentSignal> previous;
  std::shared_ptr<DocumentSignal> own;

  bool mayGoOn() const { return previous == nullptr || previous->wait(); }
  void send(bool go) const {
    if (own) own->send(go);
  }
};

}  // namespace imgfill
