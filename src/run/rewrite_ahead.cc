#include "run/rewrite_ahead.h"

#include <algorithm>
#include <unordered_map>
#include <new>
#include <utility>

namespace imgfill {

namespace {

struct NodeOrder {
  std::size_t operator()(pugi::xml_node node) const { return node.hash_value(); }
};

// For each paragraph of `scan`, the child of `body` that holds it, or null
// for one of another part; empty when the text before a paragraph is not
// final once it and those before it are rewritten: a paragraph of the main
// part outside the body, or one whose place comes before an earlier one's.
// The main part's paragraphs come first in a scan.
std::vector<pugi::xml_node> topLevelPlaces(pugi::xml_node body, const PlaceholderScan& scan) {
  std::vector<pugi::xml_node> places;
  if (!body) return places;
  const pugi::xml_node mainTree = body.root();
  std::unordered_map<pugi::xml_node, std::size_t, NodeOrder> order;
  std::size_t index = 0;
  for (pugi::xml_node child = body.first_child(); child; child = child.next_sibling()) order.emplace(child, index++);
  // The place of every element met on the way up, so that paragraphs
  // nested in one another (text boxes in text boxes) cost their depth once
  // in all, not each.
  std::unordered_map<pugi::xml_node, pugi::xml_node, NodeOrder> placeOf;
  std::vector<pugi::xml_node> path;
  std::size_t last = 0;
  bool otherParts = false;
  for (const ParagraphText& paragraph : scan.paragraphs) {
    if (paragraph.paragraph.root() != mainTree) {
      otherParts = true;
      places.emplace_back();
      continue;
    }
    pugi::xml_node place;
    path.clear();
    for (pugi::xml_node up = paragraph.paragraph; up; up = up.parent()) {
      if (const auto known = placeOf.find(up); known != placeOf.end()) {
        place = known->second;
        break;
      }
      path.push_back(up);
      if (up.parent() == body) {
        place = up;
        break;
      }
    }
    for (const pugi::xml_node on : path) placeOf.emplace(on, place);
    const auto found = order.find(place);
    if (otherParts || found == order.end() || found->second < last) return {};
    last = found->second;
    places.push_back(place);
  }
  return places;
}

}  // namespace

RewriteAhead::RewriteAhead(docx::Document& document, const PlaceholderScan& scan, const RewriteOptions& options,
                           std::vector<std::optional<std::size_t>> requestOfLink, PictureOf pictureOf)
    : document_(document),
      scan_(scan),
      options_(options),
      requestOfLink_(std::move(requestOfLink)),
      pictureOf_(std::move(pictureOf)),
      places_(topLevelPlaces(document.body(), scan)) {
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
    // Up to the place of the paragraph that waits; to the end once only
    // other parts' paragraphs wait. The save writes what follows the last.
    if (!places_.empty() && next_ < scan_.paragraphs.size() && !mainDone_) {
      const pugi::xml_node place = places_[next_];
      if (!document_.deflateMainPartAhead(place)) {
        places_.clear();
      } else if (!place) {
        mainDone_ = true;
      }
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
