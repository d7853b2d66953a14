// Lowers a resource limit of this process for a while, to make writing or
// reading a package fail part way as on a full disk or in short memory.
#pragma once

#if defined(__unix__)
#include <sys/resource.h>

#include <csignal>

namespace imgfill::docxtest {

class ResourceLimit {
 public:
  // Lowers the soft limit of `resource` (RLIMIT_FSIZE, RLIMIT_AS, ...) to
  // `soft` until the object dies. Under a file size limit SIGXFSZ is ignored
  // meanwhile: a write past the limit then fails instead of ending the
  // process.
  ResourceLimit(int resource, rlim_t soft) : resource_(resource) {
    if (resource_ == RLIMIT_FSIZE) previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    getrlimit(resource_, &previous_);
    rlimit limited = previous_;
    limited.rlim_cur = soft;
    setrlimit(resource_, &limited);
  }
  ~ResourceLimit() {
    setrlimit(resource_, &previous_);
    if (resource_ == RLIMIT_FSIZE) std::signal(SIGXFSZ, previousHandler_);
  }
  ResourceLimit(const ResourceLimit&) = delete;
  ResourceLimit& operator=(const ResourceLimit&) = delete;

 private:
  int resource_;
  rlimit previous_{};
  void (*previousHandler_)(int) = nullptr;
};

}  // namespace imgfill::docxtest
#endif
