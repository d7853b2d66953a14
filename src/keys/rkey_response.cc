#include "keys/rkey_response.h"

#include <cstddef>
#include <limits>
#include <optional>
#include <vector>

#include <nlohmann/json.hpp>

#include "text/unicode.h"

namespace imgfill {
namespace {

// One member of the top-level object: its name and the kind of its value.
// Nested values are never kept: only the three known members matter and
// they are all scalars.
struct TopLevelMember {
  enum class kind { null, string, integer, outOfRange, fraction, other };
  std::string name;
  kind valueKind = kind::other;
  std::string text;
  std::int64_t integer = 0;
};

// Collects the members of a top-level object without building a tree, so
// that member order and repeated names stay visible to the matching rules.
class MemberCollector {
 public:
  using number_integer_t = nlohmann::json::number_integer_t;
  using number_unsigned_t = nlohmann::json::number_unsigned_t;
  using number_float_t = nlohmann::json::number_float_t;
  using string_t = nlohmann::json::string_t;
  using binary_t = nlohmann::json::binary_t;

  bool null() { return scalar(TopLevelMember::kind::null); }
  bool boolean(bool) { return scalar(TopLevelMember::kind::other); }
  bool number_integer(number_integer_t v) {
    if (!atMemberValue()) return scalar(TopLevelMember::kind::other);
    members_.back().integer = v;
    return scalar(TopLevelMember::kind::integer);
  }
  bool number_unsigned(number_unsigned_t v) {
    if (!atMemberValue()) return scalar(TopLevelMember::kind::other);
    if (v > static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return scalar(TopLevelMember::kind::outOfRange);
    }
    members_.back().integer = static_cast<std::int64_t>(v);
    return scalar(TopLevelMember::kind::integer);
  }
  bool number_float(number_float_t, const string_t&) {
    return scalar(TopLevelMember::kind::fraction);
  }
  bool string(string_t& v) {
    if (atMemberValue()) members_.back().text = v;
    return scalar(TopLevelMember::kind::string);
  }
  bool binary(binary_t&) { return scalar(TopLevelMember::kind::other); }

  bool start_object(std::size_t) { return open(TopLevelKind::object); }
  bool key(string_t& name) {
    if (depth_ == 1) {
      members_.push_back(TopLevelMember{name, TopLevelMember::kind::other, {}, 0});
      expectingValue_ = true;
    }
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(TopLevelKind::other); }
  bool end_array() { return close(); }

  // The library's own message quotes the last token it read, which may be
  // a piece of a key; only the position is passed on.
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception&) {
    syntaxError_ = "invalid json at byte " + std::to_string(position);
    return false;
  }

  enum class TopLevelKind { none, null, object, other };
  TopLevelKind top() const { return top_; }
  const std::vector<TopLevelMember>& members() const { return members_; }
  const std::string& syntaxError() const { return syntaxError_; }

 private:
  bool atMemberValue() const { return depth_ == 1 && expectingValue_; }

  bool scalar(TopLevelMember::kind k) {
    if (depth_ == 0) {
      top_ = k == TopLevelMember::kind::null ? TopLevelKind::null : TopLevelKind::other;
    } else if (atMemberValue()) {
      members_.back().valueKind = k;
      expectingValue_ = false;
    }
    return true;
  }
  bool open(TopLevelKind k) {
    if (depth_ == 0) {
      top_ = k;
    } else if (atMemberValue()) {
      members_.back().valueKind = TopLevelMember::kind::other;
      expectingValue_ = false;
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    return true;
  }

  TopLevelKind top_ = TopLevelKind::none;
  std::size_t depth_ = 0;
  bool expectingValue_ = false;
  std::vector<TopLevelMember> members_;
  std::string syntaxError_;
};

bool namesField(const TopLevelMember& m, std::string_view field) {
  return m.name == field || asciiLower(m.name) == field;
}

// The member that stands for `field`: the last one named exactly so, else
// the last one whose name equals it without regard to ASCII case. A null
// member leaves the field as it is, so it never stands for it.
const TopLevelMember* findMember(const std::vector<TopLevelMember>& members,
                                 std::string_view field) {
  const TopLevelMember* folded = nullptr;
  const TopLevelMember* exact = nullptr;
  for (const TopLevelMember& m : members) {
    if (m.valueKind == TopLevelMember::kind::null) continue;
    if (m.name == field) {
      exact = &m;
    } else if (namesField(m, field)) {
      folded = &m;
    }
  }
  return exact != nullptr ? exact : folded;
}

// Every member that names `field` must hold null or a value of the kind
// `accepts` allows, even one that another member of the same name overrides.
template <class Accepts>
Status checkKinds(const std::vector<TopLevelMember>& members, std::string_view field,
                  Accepts accepts) {
  for (const TopLevelMember& m : members) {
    if (!namesField(m, field) || m.valueKind == TopLevelMember::kind::null) continue;
    if (accepts(m.valueKind)) continue;
    switch (m.valueKind) {
      case TopLevelMember::kind::outOfRange:
        return fail("member " + std::string(field) + " is out of the 64-bit integer range");
      case TopLevelMember::kind::fraction:
        return fail("member " + std::string(field) + " is not an integer");
      default:
        return fail("member " + std::string(field) + " has the wrong type");
    }
  }
  return {};
}

Status readString(const std::vector<TopLevelMember>& members, std::string_view field,
                  std::string& out) {
  IMGFILL_RETURN_IF_ERROR(checkKinds(members, field, [](TopLevelMember::kind k) {
    return k == TopLevelMember::kind::string;
  }));
  const TopLevelMember* m = findMember(members, field);
  if (m != nullptr && m->valueKind == TopLevelMember::kind::string) out = m->text;
  return {};
}

Status readInteger(const std::vector<TopLevelMember>& members, std::string_view field,
                   std::int64_t& out) {
  IMGFILL_RETURN_IF_ERROR(checkKinds(members, field, [](TopLevelMember::kind k) {
    return k == TopLevelMember::kind::integer;
  }));
  const TopLevelMember* m = findMember(members, field);
  if (m != nullptr && m->valueKind == TopLevelMember::kind::integer) out = m->integer;
  return {};
}

}  // namespace

Result<RKeyResponse> decodeRKeyResponse(std::string_view body) {
  MemberCollector collector;
  bool parsed = false;
  try {
    // Not strict: the parser stops after the first value, so anything that
    // follows it is never looked at.
    parsed = nlohmann::json::sax_parse(body.begin(), body.end(), &collector,
                                       nlohmann::json::input_format_t::json,
                                       /*strict=*/false);
  } catch (const std::exception&) {
    return fail("invalid json");
  }
  if (!parsed) {
    if (collector.syntaxError().empty()) return fail("invalid json");
    return fail(collector.syntaxError());
  }

  RKeyResponse response;
  switch (collector.top()) {
    case MemberCollector::TopLevelKind::null:
      return response;
    case MemberCollector::TopLevelKind::object:
      break;
    default:
      return fail("response is not a json object");
  }
  const std::vector<TopLevelMember>& members = collector.members();
  IMGFILL_RETURN_IF_ERROR(readString(members, "private_rkey", response.privateRKey));
  IMGFILL_RETURN_IF_ERROR(readString(members, "group_rkey", response.groupRKey));
  IMGFILL_RETURN_IF_ERROR(readInteger(members, "expired_time", response.expiredTime));
  return response;
}

}  // namespace imgfill
