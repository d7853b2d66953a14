// The options are described in three places: the usage listing the tool
// prints, the manual page (doc/imgfill.1) and the README's option table.
// These tests read all three and demand the same options with the same help
// texts, so that none of them drifts when an option is added or reworded.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "support/docx/fixture.h"
#include "support/process/run_process.h"

namespace imgfill {
namespace {

namespace fs = std::filesystem;

const fs::path kSourceDir = IMGFILL_SOURCE_DIR;

// One option as a document shows it.
struct OptionEntry {
  std::string heading;  // "-docs string", "-keep-placeholder"
  std::string help;     // the help text line, as the listing prints it

  bool operator==(const OptionEntry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const OptionEntry& e) {
  return out << "{" << e.heading << " | " << e.help << "}";
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The entries of `imgfill -h`, in the listing's order: "  -NAME [KIND]" then
// "    \tHELP".
std::vector<OptionEntry> listingEntries() {
  docxtest::TempDir dir;
  const auto result = proctest::runImgfill({"-h"}, dir.path());
  EXPECT_EQ(result.exitStatus, 0);
  const std::vector<std::string> lines = linesOf(result.err);
  std::vector<OptionEntry> entries;
  for (std::size_t i = 1; i + 1 < lines.size(); i += 2) {
    EXPECT_EQ(lines[i].rfind("  -", 0), 0u) << lines[i];
    EXPECT_EQ(lines[i + 1].rfind("    \t", 0), 0u) << lines[i + 1];
    entries.push_back({lines[i].substr(2), lines[i + 1].substr(5)});
  }
  return entries;
}

// Roff text with font changes and break points ("\:") removed, and "\-" as
// a plain dash.
std::string plainRoff(std::string text) {
  text = std::regex_replace(text, std::regex(R"(\\f[BIRP]|\\:)"), "");
  return std::regex_replace(text, std::regex(R"(\\-)"), "-");
}

// The option entries of the manual page's OPTIONS section: a ".TP" whose
// heading line starts with a bold option name, then the help text line.
std::vector<OptionEntry> manualEntries() {
  const std::vector<std::string> lines = linesOf(docxtest::readFile(kSourceDir / "doc" / "imgfill.1"));
  std::vector<OptionEntry> entries;
  bool inOptions = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].rfind(".SH", 0) == 0) inOptions = lines[i] == ".SH OPTIONS";
    if (!inOptions || lines[i] != ".TP" || i + 2 >= lines.size()) continue;
    if (lines[i + 1].rfind("\\fB\\-", 0) != 0) continue;  // -h and the like: no listing entry
    entries.push_back({plainRoff(lines[i + 1]), plainRoff(lines[i + 2])});
  }
  return entries;
}

// One row of the README's option table: | `-NAME` | KIND | DEFAULT | HELP | MEANING |
struct ReadmeRow {
  std::string name;
  std::string kind;
  std::string help;
};

std::vector<ReadmeRow> readmeRows() {
  const std::regex row(R"(^\| `(-[a-z-]+)` \| ([a-z]+) \|[^|]*\| ([^|]+) \| .*\|$)");
  std::vector<ReadmeRow> rows;
  for (const std::string& line : linesOf(docxtest::readFile(kSourceDir / "README.md"))) {
    std::smatch m;
    if (std::regex_match(line, m, row)) rows.push_back({m[1], m[2], m[3]});
  }
  return rows;
}

TEST(Documentation, ManualPageListsEveryOptionAsTheUsageListingDoes) {
  const std::vector<OptionEntry> listed = listingEntries();
  ASSERT_FALSE(listed.empty());
  EXPECT_EQ(manualEntries(), listed);
}

TEST(Documentation, ReadmeOptionTableMatchesTheUsageListing) {
  // The README says "text", "integer", "number" and "boolean" where the
  // listing prints the kind word (none for a boolean).
  const std::map<std::string, std::string> kindWord = {
      {"text", "string"}, {"integer", "int"}, {"number", "float"}, {"boolean", ""}};
  std::vector<OptionEntry> fromReadme;
  for (const ReadmeRow& row : readmeRows()) {
    ASSERT_TRUE(kindWord.count(row.kind)) << row.name << ": kind " << row.kind;
    const std::string word = kindWord.at(row.kind);
    fromReadme.push_back({word.empty() ? row.name : row.name + " " + word, row.help});
  }
  std::sort(fromReadme.begin(), fromReadme.end(),
            [](const OptionEntry& a, const OptionEntry& b) { return a.heading < b.heading; });

  // The README gives defaults a column of their own: its help text is the
  // listing's without the " (default ...)" note.
  std::vector<OptionEntry> listed = listingEntries();
  for (OptionEntry& e : listed) e.help = std::regex_replace(e.help, std::regex(R"( \(default .*\)$)"), "");
  EXPECT_EQ(fromReadme, listed);
}

}  // namespace
}  // namespace imgfill
