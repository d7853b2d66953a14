/*
 * Turns an argument list into typed values, guided by a table of definitions, and prints the usage
 * listing for the same table. parseFlags starts from a FlagValues holding the defaults, finds each
 * option's definition, converts its text to the definition's kind and stores the result through
 * set, which also marks the name as given. The accessors rely on each stored variant holding the
 * alternative of its definition's kind. Refused input comes back as an outcome and a message
 * inside FlagParse.
 */
#include "cli/flag_set.h"

#include <algorithm>

#include "cli/flag_values.h"
#include "text/quote.h"

namespace imgfill::cli {
namespace {

// Linear search in which the first match wins. The result points into the caller's vector, so it
// is valid only while that vector lives unchanged.
const FlagDefinition* findDefinition(const std::vector<FlagDefinition>& definitions, std::string_view name) {
  for (const FlagDefinition& definition : definitions) {
    if (definition.name == name) return &definition;
  }
  return nullptr;
}

bool isHelpName(std::string_view name) { return name == "h" || name == "help"; }

// The value of `text` as the kind of `definition`, or the reason it is refused.
Result<FlagValue> convert(const FlagDefinition& definition, std::string_view text) {
  switch (definition.kind) {
    case FlagKind::Text:
      return FlagValue(std::string(text));
    case FlagKind::Int:
      return parseInt64Value(text).map([](std::int64_t v) { return FlagValue(v); });
    case FlagKind::Float:
      return parseFloatValue(text).map([](double v) { return FlagValue(v); });
    case FlagKind::Bool:
      return parseBoolValue(text).map([](bool v) { return FlagValue(v); });
  }
  // Reached only when `kind` holds a value outside the enumerators, since the switch returns for
  // each of them.
  return fail(std::string(kParseError));
}

std::string_view kindWord(FlagKind kind) {
  switch (kind) {
    case FlagKind::Text: return "string";
    case FlagKind::Int: return "int";
    case FlagKind::Float: return "float";
    case FlagKind::Bool: return "";
  }
  return "";
}

// " (default ...)" when the default is not the kind's empty value.
std::string defaultNote(const FlagDefinition& definition) {
  // std::get throws std::bad_variant_access when the default's alternative does not match `kind`,
  // so a mismatched table entry surfaces here as well as in the accessors.
  const FlagValue& v = definition.defaultValue;
  switch (definition.kind) {
    case FlagKind::Text: {
      const auto& s = std::get<std::string>(v);
      return s.empty() ? "" : " (default " + quoteQ(s) + ")";
    }
    case FlagKind::Int: {
      const auto n = std::get<std::int64_t>(v);
      return n == 0 ? "" : " (default " + std::to_string(n) + ")";
    }
    case FlagKind::Float: {
      const auto d = std::get<double>(v);
      return d == 0 ? "" : " (default " + formatFloatPlain(d) + ")";
    }
    case FlagKind::Bool:
      return std::get<bool>(v) ? " (default true)" : "";
  }
  return "";
}

}  // namespace

FlagValues::FlagValues(const std::vector<FlagDefinition>& definitions) {
  // Writes to values_ directly instead of calling set, so given() stays false for defaults.
  for (const FlagDefinition& definition : definitions) values_[definition.name] = definition.defaultValue;
}

const std::string& FlagValues::text(const std::string& name) const {
  // `at` throws std::out_of_range for a name that is not in the table. The returned reference
  // points into the map, so a later set of the same name changes what it shows.
  return std::get<std::string>(values_.at(name));
}
std::int64_t FlagValues::integer(const std::string& name) const {
  return std::get<std::int64_t>(values_.at(name));
}
double FlagValues::number(const std::string& name) const { return std::get<double>(values_.at(name)); }
bool FlagValues::flag(const std::string& name) const { return std::get<bool>(values_.at(name)); }

FlagParse parseFlags(const std::vector<FlagDefinition>& definitions, const std::vector<std::string>& args) {
  FlagParse parse{FlagOutcome::Ok, "", FlagValues(definitions), {}};
  // Moves `parse` out, so a caller must return the result at once and not touch `parse` again.
  // Values stored before the bad argument stay in it.
  auto bad = [&parse](std::string message) {
    parse.outcome = FlagOutcome::Bad;
    parse.message = std::move(message);
    return std::move(parse);
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // An empty argument ends the options too. A negative number in this position does not: "-5" is
    // looked up as an option named "5".
    if (arg.size() < 2 || arg[0] != '-') {  // a non-option, or "-" alone
      parse.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i), args.end());
      break;
    }
    std::size_t dashes = 1;
    if (arg[1] == '-') {
      if (arg.size() == 2) {  // "--" ends the options and is consumed
        parse.rest.assign(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
        break;
      }
      dashes = 2;
    }
    // Never empty: one dash comes with at least two characters and two dashes with at least three,
    // so rest[0] exists. "---x" and "-=x" are refused by the next check.
    const std::string_view rest = std::string_view(arg).substr(dashes);
    if (rest[0] == '-' || rest[0] == '=') return bad("bad flag syntax: " + arg);

    // The first "=" splits, so "-in=a=b" gives the value "a=b". "-in=" counts as having a value,
    // the empty text, and does not take the next argument.
    const std::size_t eq = rest.find('=');
    const bool hasValue = eq != std::string_view::npos;
    const std::string name(rest.substr(0, eq));
    std::string_view valueText = hasValue ? rest.substr(eq + 1) : std::string_view();

    const FlagDefinition* definition = findDefinition(definitions, name);
    // The table is asked before the help names, so a table that defines "h" or "help" itself keeps
    // that option.
    if (definition == nullptr) {
      if (isHelpName(name)) {
        parse.outcome = FlagOutcome::Help;
        return parse;
      }
      return bad("flag provided but not defined: -" + name);
    }

    if (definition->kind == FlagKind::Bool) {
      // A boolean never takes the next argument: "-keep-placeholder false"
      // leaves "false" as the first non-option.
      if (!hasValue) {
        parse.values.set(name, true);
        continue;
      }
      auto value = convert(*definition, valueText);
      if (!value) {
        return bad("invalid boolean value " + quoteQ(valueText) + " for -" + name + ": " +
                   value.error().message());
      }
      parse.values.set(name, std::move(*value));
      continue;
    }

    if (!hasValue) {
      if (i + 1 >= args.size()) return bad("flag needs an argument: -" + name);
      // The view points into `args`, which outlives the loop. Advancing `i` keeps the value from
      // being read again as an option.
      valueText = args[++i];  // taken even when it begins with "-"
    }
    auto value = convert(*definition, valueText);
    if (!value) {
      return bad("invalid value " + quoteQ(valueText) + " for flag -" + name + ": " +
                 value.error().message());
    }
    parse.values.set(name, std::move(*value));
  }
  return parse;
}

std::string formatUsage(std::string_view program, const std::vector<FlagDefinition>& definitions) {
  std::vector<const FlagDefinition*> ordered;
  for (const FlagDefinition& definition : definitions) ordered.push_back(&definition);
  // Sorts pointers, which leaves the caller's table in its registered order and copies no
  // definitions.
  std::sort(ordered.begin(), ordered.end(),
            [](const FlagDefinition* a, const FlagDefinition* b) { return a->name < b->name; });

  std::string out = "Usage of ";
  out += program;
  out += ":\n";
  for (const FlagDefinition* definition : ordered) {
    out += "  -" + definition->name;
    const std::string_view kind = kindWord(definition->kind);
    if (!kind.empty()) {
      out += ' ';
      out += kind;
    }
    out += "\n    \t" + definition->help + defaultNote(*definition) + "\n";
  }
  return out;
}

}  // namespace imgfill::cli
