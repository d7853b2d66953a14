// Timings of -convert, run by hand:
//
//   convert_bench PICTURES [DOCUMENT]
//
// PICTURES is a folder written by make_inputs.py (a 12-megapixel picture as
// WebP, BMP and TIFF). Prints the processor time of converting each (the
// best of three), then of placing each in DOCUMENT (examples/report.docx by
// default) for ten placeholders, as one document's rewriting does: the ten
// cost about one conversion when they share one picture value, as the run
// makes it, ten when every placeholder makes its own. Asserts nothing.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>

#include "convert/convert_picture.h"
#include "package/document.h"
#include "zip/file_io.h"
#include "placeholders/obtained_picture.h"
#include "placeholders/picture.h"

namespace {

double processorSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

double bestOfThree(const auto& work) {
  double best = 1e300;
  for (int round = 0; round < 3; ++round) {
    const double start = processorSeconds();
    if (!work()) return -1;
    best = std::min(best, processorSeconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace imgfill;
  if (argc < 2) {
    std::fprintf(stderr, "usage: convert_bench PICTURES [DOCUMENT]\n");
    return 2;
  }
  const std::filesystem::path folder = argv[1];
  const std::filesystem::path documentPath =
      argc > 2 ? std::filesystem::path(argv[2]) : std::filesystem::path(IMGFILL_SOURCE_DIR) / "examples/report.docx";

  std::printf("%-12s %12s %12s %12s %9s %12s %9s\n", "picture", "convert cpu", "png bytes", "10 shared",
              "x convert", "10 unshared", "x convert");
  for (const char* name : {"photo.webp", "photo.bmp", "photo.tiff"}) {
    const std::filesystem::path path = folder / name;
    auto bytes = zip::readWholeFile(path);
    if (!bytes) {
      std::fprintf(stderr, "%s: %s\n", path.c_str(), bytes.error().message().c_str());
      return 1;
    }
    std::size_t pngBytes = 0;
    const double convert = bestOfThree([&] {
      auto converted = convert::convertPicture(bytes->view());
      if (!converted || !*converted) {
        std::fprintf(stderr, "%s: %s\n", name, converted ? "not converted" : converted.error().message().c_str());
        return false;
      }
      pngBytes = (*converted)->bytes.size();
      return true;
    });
    if (convert < 0) return 1;

    // Ten placeholders of the picture in one document, from one picture
    // value or from one each.
    const auto placeTen = [&](bool shared) {
      auto document = docx::Document::open(documentPath);
      if (!document) {
        std::fprintf(stderr, "%s: %s\n", documentPath.c_str(), document.error().message().c_str());
        return false;
      }
      const PictureOptions options{true};
      Result<Picture> picture = makePicture(PictureSource::file(path.string()), options);
      pugi::xml_node para = (*document)->body().child("w:p");
      for (int i = 0; i < 10; ++i) {
        if (!shared && i > 0) picture = makePicture(PictureSource::file(path.string()), options);
        if (!picture) {
          std::fprintf(stderr, "%s: %s\n", name, picture.error().message().c_str());
          return false;
        }
        auto placed = createImageChild(**document, PictureSizing{}, para, docx::PicturePlace(para), *picture);
        if (!placed) {
          std::fprintf(stderr, "%s: %s\n", name, placed.error().message().c_str());
          return false;
        }
      }
      return true;
    };
    const double shared = bestOfThree([&] { return placeTen(true); });
    const double unshared = bestOfThree([&] { return placeTen(false); });
    if (shared < 0 || unshared < 0) return 1;
    std::printf("%-12s %10.3f s %12zu %10.3f s %8.2fx %10.3f s %8.2fx\n", name, convert, pngBytes, shared,
                shared / convert, unshared, unshared / convert);
  }
  return 0;
}
