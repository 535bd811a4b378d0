// Game paths onto the drives: what each form of name means, and what is refused.
#include <gtest/gtest.h>

#include "system/drive_layout.h"

namespace m32vn {
namespace {

TEST(DriveLayoutTest, NamesAndRefusals) {
  DriveLayout d;
  d.gameFolder = "/game";
  d.writableRoot = "/data";
  d.installFolderCp932 = "C:\\Program Files\\Game\\";
  d.currentCp932 = "C:\\SAVE";
  struct Case {
    const char* name;
    const char* want;  // nullptr: refused
  } cases[] = {
      {"a.txt", "C:\\SAVE\\a.txt"},
      {"..\\a.txt", "C:\\a.txt"},
      {"\\a.txt", "C:\\a.txt"},
      {"C:b/c.txt", "C:\\SAVE\\b\\c.txt"},
      {"d:\\x.", "D:\\x"},
      {"C:\\Program Files\\GAME\\data\\x.dat", "C:\\data\\x.dat"},
      {"C:\\Program Files\\Other\\x.dat", "C:\\Program Files\\Other\\x.dat"},
      // The prefix goes once: the folder below C:'s root that repeats the install
      // folder's name keeps its name, and that name leads back to it.
      {"c:\\program files\\game\\program files\\game\\x.dat", "C:\\Program Files\\Game\\program files\\game\\x.dat"},
      {"C:\\Program Files\\Game", "C:\\"},
      {"C:\\", "C:\\"},
      {"..\\..\\x", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"//server/x", nullptr},
      {"/etc/passwd", nullptr},
      {"E:\\x", nullptr},
      {"C:\\nul.txt", nullptr},
      {"C:\\lpt9", nullptr},
      {"C:\\a:b", nullptr},
      {"C:\\a*.txt", nullptr},
      {"C:\\x\xff", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto place = d.Resolve(c.name);
    ASSERT_EQ(place.has_value(), c.want != nullptr);
    if (place) {
      EXPECT_EQ(d.WindowsName(*place), c.want);
      const auto again = d.Resolve(d.WindowsName(*place));
      ASSERT_TRUE(again);
      EXPECT_EQ(again->drive, place->drive);
      EXPECT_EQ(again->partsCp932, place->partsCp932);
    }
  }
  EXPECT_TRUE(d.Resolve("C:\\SAVE\\*.DAT", true));
  EXPECT_FALSE(d.Resolve("C:\\*\\x.DAT", true)) << "wild cards only in the last component";
  // The limit counts the current folder a relative name is taken from.
  EXPECT_TRUE(d.Resolve(std::string(250, 'a')));
  EXPECT_FALSE(d.Resolve(std::string(253, 'a')));
}

}  // namespace
}  // namespace m32vn
