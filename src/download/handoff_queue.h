// A queue without buffer: a put completes only once a taker has the item,
// so the feeding thread never runs ahead of the workers.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <utility>

namespace imgfill {

// Thread safety: any number of threads may put and take at once.
template <class T>
class handoffQueue {
 public:
  // Blocks until a taker has received `item`.
  // REQUIRES: close() has not been called.
  void put(T item) {
    std::unique_lock<std::mutex> lock(mu_);
    slotFree_.wait(lock, [this] { return !slot_.has_value(); });
    slot_.emplace(std::move(item));
    const std::uint64_t ticket = ++putCount_;
    itemReady_.notify_one();
    taken_.wait(lock, [this, ticket] { return takeCount_ >= ticket; });
  }

  // The next item, or nullopt once the queue is closed and no put is
  // pending. Blocks until one of the two.
  std::optional<T> take() {
    std::unique_lock<std::mutex> lock(mu_);
    itemReady_.wait(lock, [this] { return slot_.has_value() || closed_; });
    if (!slot_.has_value()) return std::nullopt;
    std::optional<T> item(std::move(slot_));
    slot_.reset();
    ++takeCount_;
    taken_.notify_all();
    slotFree_.notify_one();
    return item;
  }

  // Wakes every waiting taker; takes from now on return nullopt.
  void close() {
    std::lock_guard<std::mutex> lock(mu_);
    closed_ = true;
    itemReady_.notify_all();
  }

 private:
  std::mutex mu_;
  std::condition_variable slotFree_;   // a putter may place its item
  std::condition_variable itemReady_;  // an item waits, or the queue closed
  std::condition_variable taken_;      // the pending item was taken
  std::optional<T> slot_;
  std::uint64_t putCount_ = 0;
  std::uint64_t takeCount_ = 0;
  bool closed_ = false;
};

}  // namespace imgfill
