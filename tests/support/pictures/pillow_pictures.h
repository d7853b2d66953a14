// Pictures made and judged by Pillow (support/pictures/pictures.py), an
// image library of its own with its own decoders: what a conversion makes is
// compared with what Pillow drew or decodes, never with our own code.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace imgfill::picturetest {

// The Python that has Pillow (the distribution's, python3-pil).
inline constexpr const char* kPillowPython = "/usr/bin/python3";

// True when Pillow can be run (scripts/install-deps installs it).
bool pillowAvailable();

// Writes every fixture into `dir` and returns their names: NAME.webp,
// NAME.bmp, NAME.tiff or NAME.jpg, each with NAME.expected.png. Fails the
// current test when the script fails.
std::vector<std::string> makePillowFixtures(const std::filesystem::path& dir);

// The file of fixture `name` in `dir`, whatever its extension.
std::filesystem::path fixtureFile(const std::filesystem::path& dir, const std::string& name);

// Pillow's verdict for each converted picture (name -> path): "ok" or what
// differs. Fails the current test when the script fails.
std::map<std::string, std::string> judgeConversions(const std::filesystem::path& dir,
                                                    const std::map<std::string, std::filesystem::path>& converted);

}  // namespace imgfill::picturetest
