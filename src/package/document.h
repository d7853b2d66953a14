// An opened Office Open XML word-processing package: every entry held in
// memory, the main document part (and the parts that describe it) parsed,
// everything else kept as it was read.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "base/error.h"
#include "platform/pending_file.h"
#include "zip/file_io.h"

namespace imgfill::docx {

// The bytes of one picture and their CRC-32, as the package stores them.
// Every picture is a media part of its own, but the pictures made of one
// value share these: a picture placed five times is held and summed once.
struct MediaBytes {
  zip::FileBytes bytes;
  std::uint32_t crc = 0;
};

// Where a new picture run goes: among the children of `parent`, right
// before `before`, or at the end when `before` is null.
struct PicturePlace {
  PicturePlace(pugi::xml_node parentNode, pugi::xml_node beforeNode = {})  // NOLINT: a parent alone appends
      : parent(parentNode), before(beforeNode) {}
  pugi::xml_node parent;
  pugi::xml_node before;
};

// A part whose paragraphs a reader shows, and its root element (w:document,
// w:hdr, w:ftr, w:footnotes or w:endnotes).
struct Story {
  std::string partName;
  pugi::xml_node root;
};

// A package written for a path but not yet under that name: it can be read
// and checked first, and takes the name only when putInPlace is called.
// Dropped before that, it is discarded and nothing at the path changes.
// Independent of the document that wrote it. Not thread-safe.
class WrittenPackage {
 public:
  WrittenPackage(const WrittenPackage&) = delete;
  WrittenPackage& operator=(const WrittenPackage&) = delete;

  // A path that reads the written package until it is put in place.
  std::filesystem::path readablePath() const { return file_.readablePath(); }

  // Gives the file the permission bits (and, where we may, the owner) of
  // the file it replaces, flushes it to the disk, renames it over the path
  // and flushes the folder. On failure before the rename the file is
  // discarded and the path is unchanged. Call once.
  Status putInPlace();

 private:
  friend class Document;
  WrittenPackage(const PendingFileOptions& options, std::filesystem::path target)
      : file_(options), target_(std::move(target)) {}
  PendingFile file_;
  std::filesystem::path target_;  // the path with its symbolic links followed
};

// Not thread-safe: one thread at a time may use a document and the nodes of
// its trees.
class Document {
 public:
  // Opens the file at `path` as a package. The file stays open as long as
  // the document: entries that are neither parsed nor XML (media) are not
  // read here but copied from it, compressed, by save, which proves them
  // first. Replacing the file (saving over it) is fine; it must not be
  // changed in place meanwhile. Fails on any error of reading, unpacking or
  // parsing; "root officeDocument type not found" when the package names
  // no main part.
  static Result<std::unique_ptr<Document>> open(const std::filesystem::path& path);

  // The same, from the bytes of a package.
  static Result<std::unique_ptr<Document>> openBytes(std::string bytes);

  ~Document();
  Document(const Document&) = delete;
  Document& operator=(const Document&) = delete;

  // Writes the package to `path`. The file appears only when it is complete:
  // it is written to a temporary file in the same folder and renamed into
  // place; on failure the temporary file is removed and nothing at `path`
  // has changed (an input being replaced survives). The folder must exist.
  // Entries stand in ascending byte order of their names, all Deflate;
  // entries that were not changed keep their content byte for byte. Every
  // entry copied from the input is proven to inflate with its CRC as it is
  // copied, so a damaged entry of the input fails the save and lands
  // nowhere. The file is flushed to the disk before it takes its name, and
  // the folder after. `options` are for a test that watches the steps.
  Status save(const std::filesystem::path& path, const PendingFileOptions& options = {});

  // The first half of save: writes the package into a file that has no
  // name yet (or a temporary one), to be checked and then put in place.
  // The folder must exist. On failure nothing is left behind. The document
  // keeps its own file open: when the package replaces that file, drop the
  // document before putInPlace (Windows replaces no open file).
  Result<std::unique_ptr<WrittenPackage>> write(const std::filesystem::path& path,
                                                const PendingFileOptions& options = {});

  // The w:body element of the main part, or a null node when there is none.
  pugi::xml_node body();

  // The root element (w:document) of the main part.
  pugi::xml_node documentElement();

  // The add-picture operation: stores `media` (shared, not copied) as a new
  // media part named with `extension` (with its dot, ".png"), which gives
  // its content type, with its relationship (in the relationships of the
  // part that `place` belongs to) and content types, puts one new run (w:r)
  // holding an inline picture of widthInches x heightInches at `place`, and
  // returns that run. New media names, relationship ids and drawing ids
  // never reuse one the package already has. Save stores the bytes with the
  // CRC-32 that `media` states. On failure nothing has been put in, and at
  // most a media number has been used up ("unsupported file extension");
  // "no picture bytes" for a null `media`.
  // REQUIRES: `place.parent` is an element of the main part or of a part
  // that stories() returned.
  Result<pugi::xml_node> addPicture(PicturePlace place, std::shared_ptr<const MediaBytes> media,
                                    std::string_view extension, double widthInches, double heightInches);

  // A media part that addMedia stored, and the relationship that leads to
  // it from the part it was added for.
  struct AddedMedia {
    std::string relationshipId;
    std::uint64_t number = 0;  // n of its name, word/media/image<n>
  };

  // The first half of addPicture, for markup that the caller makes: stores
  // `media` (shared, not copied) as a new media part named for `extension`
  // (with its dot, ".png"), with its content types and an image
  // relationship from the part that `inPart` belongs to, and puts nothing
  // into that part. Names, ids and failures as for addPicture.
  // REQUIRES: `inPart` is a node of the main part or of a part that
  // stories() returned.
  Result<AddedMedia> addMedia(pugi::xml_node inPart, std::shared_ptr<const MediaBytes> media,
                              std::string_view extension);

  // A relationship as the relationships part of a part states it.
  struct PartRelationship {
    std::string type;
    std::string target;
    bool external = false;  // TargetMode="External": the target is no part
  };

  // The relationship `id` of the part that `inPart` belongs to; nothing
  // when it has none of that id. Fails when that part's relationships part
  // does not parse. REQUIRES: as for addMedia.
  Result<std::optional<PartRelationship>> relationship(pugi::xml_node inPart, std::string_view id);

  // Removes the relationship `id` from the part that `inPart` belongs to;
  // the part and its relationships are then written afresh at the next
  // save. Nothing happens when there is no such relationship. Fails as
  // relationship() does. REQUIRES: as for addMedia.
  Status removeRelationship(pugi::xml_node inPart, std::string_view id);

  // The parts whose text a reader shows: the main part first, then the
  // headers, footers, footnotes and endnotes that the main part's
  // relationships name, each once, in the order of those relationships.
  // Parsed on the first call; a part that is missing or does not parse
  // fails the call ("parse <name>: <reason>"). Until a part is changed
  // (addPicture, markChanged) the next save copies it byte for byte.
  Result<std::vector<Story>> stories();

  // The w:styles element of the styles part; null without one.
  pugi::xml_node stylesElement();

  // The headers and footers that the main part's relationships name, by
  // relationship id, their root elements (w:hdr, w:ftr), in the order of
  // the relationships. Parses them as stories() does, and fails as it does.
  Result<std::vector<std::pair<std::string, pugi::xml_node>>> headersAndFooters();

  // Calls `visit` with each story in the order stories() gives, without
  // holding them all: a part that stories() has not parsed is parsed for
  // the call and dropped right after it, so that at most one of them is in
  // memory at a time. Fails as stories() does, at the first part that is
  // missing or does not parse; `visit` has then seen the stories before it
  // (the main part always).
  Status visitStories(const std::function<void(const Story&)>& visit);

  // The part that `node` belongs to is written afresh from its tree at the
  // next save (the main part always is).
  void markChanged(pugi::xml_node node);

  // Deflates the main part's text ahead of the next save, from where the
  // last call stopped up to `before`, which is not written (null: to the
  // end), so that the save has that much less to do. The save checks that
  // the document element's start tag is still the one written (it adds the
  // declarations that the saved part always has, which this call foresees)
  // and otherwise makes the whole text afresh, as it does when a call
  // failed (out of memory).
  // REQUIRES: from the first call on, nothing of the main part changes that
  // comes before `before` in document order, but the document element's
  // attributes; `before` is null or a node of the main part that comes after
  // the last call's in document order.
  Status deflateMainPartAhead(pugi::xml_node before);

  // The name of the main document part ("word/document.xml" as a rule).
  const std::string& mainPartName() const;

  struct Impl;

 private:
  explicit Document(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// Opens the package at `path` again as a document and discards it: the check
// that a saved file opens (its directory, every local header, and the parts
// that opening parses, inflated against their CRCs). The entries that save copied were proven
// as they were written, and the pictures it added were summed when they
// were made, so their bytes are not inflated again.
Status verifyDocument(const std::filesystem::path& path);

// Proves that every entry of the package at `path` inflates to its recorded
// size and CRC, reading the file from disk entry by entry, never whole.
Status checkPackageEntries(const std::filesystem::path& path);

}  // namespace imgfill::docx
