// The paragraphs of a document rewritten while its pictures still come in.
#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/error.h"
#include "package/document.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/rewriting.h"
#include "placeholders/scanner.h"

namespace imgfill {

// A document waits on the network for most of a cold run, and then had
// everything to do at once: rewriting its paragraphs, making the main
// part's text and deflating it took a quarter to a third of what a run of
// 200 pictures spent after its last download. This does that work while
// the pictures come: each paragraph of the scan, in the scan's order, once
// every link in it has its final outcome, and the main part's text deflated
// up to the next paragraph that still waits. The paragraphs left when the
// last picture is in are rewritten as they would have been (rewritten()
// tells from where); the document comes out the same.
//
// For a rewriting that depends on nothing but the pictures and the
// options: not with linked pictures to embed, which change drawings
// anywhere in the part, nor with -fit where a header or footer gets a
// picture (how tall it becomes decides the room of the body's pictures).
// The text is deflated ahead where the paragraphs of the main part stand in
// the body in the scan's order (with -deep-scan, a table's paragraphs share
// the table's place), and to its end once only other parts' paragraphs
// wait.
//
// settled() may be called from any thread; everything else, the rewriting
// among it, runs on the one thread that owns the document (work() while it
// waits for the downloads): the document's new nodes then come from that
// thread's memory, as they do without this, and the check of the saved file
// reuses it.
class RewriteAhead {
 public:
  // What link `link` gets; `outcome` is the final outcome of the link's
  // request, null for a link that waits for none.
  using PictureOf = std::function<LinkPicture(std::size_t link, const Result<std::string>* outcome)>;

  // `requestOfLink[i]` is the request that link i waits for; links without
  // one are ready at once.
  RewriteAhead(docx::Document& document, const PlaceholderScan& scan, const RewriteOptions& options,
               std::vector<std::optional<std::size_t>> requestOfLink, PictureOf pictureOf);

  // Request `request` has its final outcome. Thread-safe.
  void settled(std::size_t request, const Result<std::string>& outcome);

  // Rewrites the paragraphs that became ready since the last call.
  void work();

  // Once every request has settled: drops the pictures it holds and what
  // made them.
  void release();

  // How many of the scan's paragraphs are rewritten, the pictures that
  // could not be placed in them (in the order met), and the failure that
  // stopped the rewriting (the document then fails with it, as it would
  // have).
  std::size_t rewritten() const { return next_; }
  std::vector<PictureNotPlaced>& notPlaced() { return notPlaced_; }
  const Status& stopped() const { return stopped_; }

 private:
  // The paragraphs from next_ on whose links have all settled.
  std::size_t readyUpTo() const;  // REQUIRES: mu_ held

  docx::Document& document_;
  const PlaceholderScan& scan_;
  const RewriteOptions options_;
  const std::vector<std::optional<std::size_t>> requestOfLink_;
  PictureOf pictureOf_;
  // By paragraph, the child of the body that holds it (null in other
  // parts); empty when the text is not deflated ahead.
  std::vector<pugi::xml_node> places_;
  bool mainDone_ = false;  // the main part's text is deflated to its end

  mutable std::mutex mu_;
  // By request; each set once, before its request counts as settled.
  std::vector<std::optional<Result<std::string>>> outcomes_;

  LinkPictures pictures_;  // by link, made as their paragraphs are rewritten
  std::size_t next_ = 0;   // the first paragraph not rewritten
  std::vector<PictureNotPlaced> notPlaced_;
  Status stopped_;
};

}  // namespace imgfill
