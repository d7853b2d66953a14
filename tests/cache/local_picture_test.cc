// How messages name a file of the pictures folder: the folder joined with
// the name as the link wrote it, a leading "./" left out.
#include "cache/local_picture.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace imgfill {
namespace {

TEST(LocalPicturePath, JoinsTheFolderWithTheNameAsWritten) {
  struct Case {
    std::string folder;
    std::string name;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"pics", "a.png", "pics/a.png"},
      {"pics/", "a.png", "pics/a.png"},
      {".", "a.png", "./a.png"},
      // A leading "./" adds nothing to the folder.
      {".", "./a.png", "./a.png"},
      {"pics", "./a.png", "pics/a.png"},
      {"pics/", "./a.png", "pics/a.png"},
      {"pics", "././a.png", "pics/a.png"},
      {"pics", ".//sub/a.png", "pics/sub/a.png"},
      // Everything else stays as written.
      {"pics", "./", "pics/./"},
      {"pics", ".", "pics/."},
      {"pics", ".a.png", "pics/.a.png"},
      {"pics", "../a.png", "pics/../a.png"},
      {"pics", "./../a.png", "pics/../a.png"},
      {"pics", "sub/./a.png", "pics/sub/./a.png"},
      {"", "./a.png", "./a.png"},
      {"pics", "/srv/pics/./a.png", "/srv/pics/./a.png"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(localPicturePath(c.folder, c.name), c.shown) << c.folder << " + " << c.name;
  }
}

}  // namespace
}  // namespace imgfill
