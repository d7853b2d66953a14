#include "run/rewrite_ahead.h"

#include <algorithm>
#include <new>
#include <utility>

namespace imgfill {

namespace {

// Whether every paragraph of `scan` is a child of `body`, in document order:
// then the text before a paragraph is final once it and those before it
// are rewritten.
bool paragraphsInBodyOrder(pugi::xml_node body, const PlaceholderScan& scan) {
  if (!body) return false;
  std::size_t next = 0;
  for (pugi::xml_node child = body.first_child(); child && next < scan.paragraphs.size();
       child = child.next_sibling()) {
    while (next < scan.paragraphs.size() && scan.paragraphs[next].paragraph == child) ++next;
  }
  return next == scan.paragraphs.size();
}

}  // namespace

RewriteAhead::RewriteAhead(docx::Document& document, const PlaceholderScan& scan, const RewriteOptions& options,
                           std::vector<std::optional<std::size_t>> requestOfLink, PictureOf pictureOf)
    : document_(document),
      scan_(scan),
      options_(options),
      requestOfLink_(std::move(requestOfLink)),
      pictureOf_(std::move(pictureOf)),
      deflating_(paragraphsInBodyOrder(document.body(), scan)) {
  std::size_t requests = 0;
  for (const std::optional<std::size_t>& request : requestOfLink_) {
    if (request) requests = std::max(requests, *request + 1);
  }
  outcomes_.resize(requests);
}

void RewriteAhead::settled(std::size_t request, const Result<std::string>& outcome) {
  std::lock_guard<std::mutex> lock(mu_);
  if (request < outcomes_.size()) outcomes_[request] = outcome;
}

std::size_t RewriteAhead::readyUpTo() const {
  std::size_t end = next_;
  for (; end < scan_.paragraphs.size(); ++end) {
    for (const placeholderMatch& match : scan_.paragraphs[end].matches) {
      if (match.link >= requestOfLink_.size()) return end;  // rewriting it fails, in its turn
      const std::optional<std::size_t>& request = requestOfLink_[match.link];
      if (request && !outcomes_[*request]) return end;
    }
  }
  return end;
}

void RewriteAhead::work() {
  if (!stopped_ || pictureOf_ == nullptr) return;
  std::size_t end = 0;
  {
    std::lock_guard<std::mutex> lock(mu_);
    end = readyUpTo();
  }
  if (end == next_) return;
  try {
    if (pictures_.empty()) pictures_.resize(requestOfLink_.size());
    for (; next_ < end; ++next_) {
      const ParagraphText& paragraph = scan_.paragraphs[next_];
      for (const placeholderMatch& match : paragraph.matches) {
        if (match.link >= pictures_.size()) continue;
        LinkPicture& linked = pictures_[match.link];
        if (linked.picture != nullptr || linked.notObtained) continue;
        const std::optional<std::size_t>& request = requestOfLink_[match.link];
        // Set before `end` was found and never again: no lock needed.
        linked = pictureOf_(match.link, request ? &*outcomes_[*request] : nullptr);
      }
      stopped_ = applyReplacements(document_, options_, paragraph, pictures_, notPlaced_);
      if (!stopped_) return;
    }
    // Up to the paragraph that waits; the save writes what follows the
    // last one.
    if (deflating_ && next_ < scan_.paragraphs.size()) {
      deflating_ = static_cast<bool>(document_.deflateMainPartAhead(scan_.paragraphs[next_].paragraph));
    }
  } catch (const std::bad_alloc&) {
    // The paragraph may be half rewritten: the document fails.
    stopped_ = fail("out of memory");
  }
}

void RewriteAhead::release() {
  pictureOf_ = nullptr;
  LinkPictures().swap(pictures_);
  std::lock_guard<std::mutex> lock(mu_);
  std::vector<std::optional<Result<std::string>>>().swap(outcomes_);
}

}  // namespace imgfill
