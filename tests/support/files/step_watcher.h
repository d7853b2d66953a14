// Watches a pending file on its way to the disk: at every step it notes the
// names in the folder and the bytes at the target path, so that a test sees
// what a fault would change (a temporary left behind, a name given before
// the flush, an output replaced by a file that then failed).
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pending_file.h"

namespace imgfill::testfiles {

// The names in `folder`.
inline std::set<std::string> namesIn(const std::filesystem::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.insert(entry.path().filename().string());
  }
  return names;
}

// The bytes of the file at `path`, or nothing when there is none.
inline std::optional<std::string> bytesAt(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return std::nullopt;
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// Writes `bytes` as the whole file at `path`.
inline void writeFileForTest(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

class StepWatcher : public PendingFileWatcher {
 public:
  struct Seen {
    PendingStep step;
    std::set<std::string> names;        // of the folder, right after the step
    std::optional<std::string> target;  // the bytes at the target then
  };

  StepWatcher(std::filesystem::path folder, std::filesystem::path target)
      : folder_(std::move(folder)), target_(std::move(target)) {}

  void after(PendingStep step) override { seen_.push_back({step, namesIn(folder_), bytesAt(target_)}); }

  const std::vector<Seen>& seen() const { return seen_; }

  std::vector<PendingStep> steps() const {
    std::vector<PendingStep> steps;
    for (const Seen& s : seen_) steps.push_back(s.step);
    return steps;
  }

  // What was seen at the first step of that kind; fails the test, and
  // gives an empty record, when the step was never taken.
  const Seen& at(PendingStep step) const {
    for (const Seen& s : seen_) {
      if (s.step == step) return s;
    }
    ADD_FAILURE() << "step " << static_cast<int>(step) << " was never taken";
    static const Seen never{step, {}, std::nullopt};
    return never;
  }

 private:
  std::filesystem::path folder_;
  std::filesystem::path target_;
  std::vector<Seen> seen_;
};

}  // namespace imgfill::testfiles
