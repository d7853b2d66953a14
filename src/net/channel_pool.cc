#include "net/channel_pool.h"

#include <mutex>
#include <vector>


namespace imgfill::net_detail {

namespace {

// More idle channels than this are closed: more workers than this never run
// at once in practice, and each idle channel holds open connections.
constexpr std::size_t kMaxIdleChannels = 64;

struct Pool {
  std::mutex mu;
  std::vector<Channel*> idle;
};

Pool& pool() {
  static Pool* p = new Pool;  // leaked on purpose, like the curl runtime
  return *p;
}

void destroy(Channel* channel) {
  if (channel->easy != nullptr) channel->curl->api.easy_cleanup(channel->easy);
  if (channel->multi != nullptr) channel->curl->api.multi_cleanup(channel->multi);
  delete channel;
}

}  // namespace

Channel* acquireChannel(const CurlRuntime& curl) {
  {
    std::lock_guard<std::mutex> lock(pool().mu);
    if (!pool().idle.empty()) {
      Channel* channel = pool().idle.back();
      pool().idle.pop_back();
      return channel;
    }
  }
  auto* channel = new Channel;
  channel->curl = &curl;
  channel->multi = curl.api.multi_init();
  channel->easy = curl.api.easy_init();
  if (channel->multi == nullptr || channel->easy == nullptr) {
    destroy(channel);
    return nullptr;
  }
  return channel;
}

void releaseChannel(Channel* channel) {
  if (channel == nullptr) return;
  {
    std::lock_guard<std::mutex> lock(pool().mu);
    if (pool().idle.size() < kMaxIdleChannels) {
      pool().idle.push_back(channel);
      return;
    }
  }
  destroy(channel);
}

}  // namespace imgfill::net_detail
