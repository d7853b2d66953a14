// A small, table-driven reader of command-line options: one or two dashes,
// values after "=" or in the next argument, booleans only after "=".
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace imgfill::cli {

enum class FlagKind { Text, Int, Float, Bool };

using FlagValue = std::variant<std::string, std::int64_t, double, bool>;

// One option. REQUIRES: `defaultValue` holds the alternative that matches
// `kind` (std::string, std::int64_t, double, bool in that order).
struct FlagDefinition {
  std::string name;  // without dashes
  FlagKind kind;
  std::string help;
  FlagValue defaultValue;
};

// The values after reading: every option of the table, read or defaulted.
class FlagValues {
 public:
  explicit FlagValues(const std::vector<FlagDefinition>& definitions);

  // REQUIRES: `name` is in the table with the matching kind.
  const std::string& text(const std::string& name) const;
  std::int64_t integer(const std::string& name) const;
  double number(const std::string& name) const;
  bool flag(const std::string& name) const;

  // Whether the command line gave the option (its value may equal the
  // default all the same).
  bool given(const std::string& name) const { return given_.count(name) != 0; }

  void set(const std::string& name, FlagValue value) {
    values_[name] = std::move(value);
    given_.insert(name);
  }

 private:
  std::map<std::string, FlagValue> values_;
  std::set<std::string> given_;
};

enum class FlagOutcome {
  Ok,    // reading ended normally; the values are set
  Help,  // -h, -help, --h or --help was reached
  Bad,   // `message` says what is wrong with the first bad argument
};

struct FlagParse {
  FlagOutcome outcome;
  std::string message;  // only for Bad, without a line feed
  FlagValues values;
  std::vector<std::string> rest;  // the arguments after the options, unread
};

// Reads `args` (the arguments after the program name) from left to right,
// stopping at the first argument that is not an option, at "-" alone or
// after "--". An option given twice keeps its last value.
FlagParse parseFlags(const std::vector<FlagDefinition>& definitions, const std::vector<std::string>& args);

// The usage listing: "Usage of <program>:" and two lines per option in byte
// order of the names, every line ending in a line feed.
std::string formatUsage(std::string_view program, const std::vector<FlagDefinition>& definitions);

}  // namespace imgfill::cli
