// Which links name files of the pictures folder, and which file.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "links/local_link.h"

namespace imgfill {
namespace {

constexpr LocalLinkRules kPosix{false};
constexpr LocalLinkRules kWindows{true};

struct Case {
  const char* link;
  LocalLinkRules rules;
  // What the link names: nullptr for an address to download; otherwise the
  // name, or (failing) the start of the message.
  const char* name;
  bool fails = false;
};

TEST(LocalPictureName, TellsFilesFromAddresses) {
  const Case cases[] = {
      // Relative paths, as written.
      {"charts/q3.png", kPosix, "charts/q3.png"},
      {"./a.png", kPosix, "./a.png"},
      {"a/b/../c.png", kPosix, "a/b/../c.png"},
      {"../outside.png", kPosix, "../outside.png"},
      {"图表/第三季度.png", kPosix, "图表/第三季度.png"},
      // Not decoded: a file may be named so.
      {"a%20b.png", kPosix, "a%20b.png"},
      {"a&amp;b.png", kPosix, "a&amp;b.png"},
      {"a.png?x#y", kPosix, "a.png?x#y"},
      // Trimmed as addresses are (an ideographic space, a no-break space).
      {"\xE3\x80\x80" "a.png\xC2\xA0", kPosix, "a.png"},
      // A bare host and path reads as a file once there is a pictures folder.
      {"pictures.example.com/a.png", kPosix, "pictures.example.com/a.png"},
      // file: URLs: no host, an empty one, localhost; escapes decoded.
      {"file:///srv/pics/a.png", kPosix, "/srv/pics/a.png"},
      {"FILE://LocalHost/srv/pics/a.png", kPosix, "/srv/pics/a.png"},
      {"file:/srv/pics/a.png", kPosix, "/srv/pics/a.png"},
      {"file:///srv/pics/a%20b%2Fc.png", kPosix, "/srv/pics/a b/c.png"},
      {"file:///srv/%E5%9B%BE.png", kPosix, "/srv/图.png"},
      {"file:///srv/a.png?v=1#top", kPosix, "/srv/a.png"},
      {"file:///C:/pics/a.png", kPosix, "/C:/pics/a.png"},
      {"file:///C:/pics/a.png", kWindows, "C:/pics/a.png"},
      {"file://h.example.com/a.png", kPosix, "file url \"file://h.example.com/a.png\" names the host \"h.example.com\"", true},
      {"file:a.png", kPosix, "file url \"file:a.png\" has no absolute path", true},
      {"file://localhost", kPosix, "file url \"file://localhost\" has no absolute path", true},
      {"file:///a%2.png", kPosix, "file url \"file:///a%2.png\": malformed percent-escape", true},
      {"file:///a%zz.png", kPosix, "file url \"file:///a%zz.png\": malformed percent-escape", true},
      {"file:///a%00.png", kPosix, "file url \"file:///a%00.png\" names a NUL byte", true},
      // Drive paths on Windows only; elsewhere "c:" reads as a scheme.
      {"C:\\pics\\a.png", kWindows, "C:\\pics\\a.png"},
      {"d:/pics/a.png", kWindows, "d:/pics/a.png"},
      {"C:\\pics\\a.png", kPosix, nullptr},
      // Addresses keep their meaning.
      {"/group/a.png", kPosix, nullptr},
      {"//pictures.example.com/a.png", kPosix, nullptr},
      {"\\a.png", kWindows, nullptr},
      {"https://pictures.example.com/a.png", kPosix, nullptr},
      {"HTTP://pictures.example.com/a.png", kWindows, nullptr},
      {"mailto:someone@example.com", kPosix, nullptr},
      {"", kPosix, nullptr},
      {"\xE3\x80\x80", kPosix, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    const std::optional<Result<std::string>> got = localPictureName(c.link, c.rules);
    if (c.name == nullptr) {
      EXPECT_FALSE(got.has_value()) << (got && *got ? **got : "");
      continue;
    }
    ASSERT_TRUE(got.has_value());
    if (c.fails) {
      ASSERT_FALSE(*got) << **got;
      EXPECT_EQ(got->error().message().rfind(c.name, 0), 0u) << got->error().message();
    } else {
      ASSERT_TRUE(*got) << got->error().message();
      EXPECT_EQ(**got, c.name);
    }
  }
}

}  // namespace
}  // namespace imgfill
