/*
 * Checks how a location string splits into root, key and value, and how a registry kept in a text
 * file behaves when reopened. The file tests each work in their own temporary directory. Registry
 * objects there share state only through the file, so a second object on the same path shows what
 * was saved.
 */
#include <gtest/gtest.h>

#include "formats/registry.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

TEST(RegistryTest, SplitsLocations) {
  struct Case {
    const char* path;
    int root;
    const char* key;
    const char* value;
  };
  // The last backslash divides key from value: a trailing one gives an empty value name, and a
  // lone part, as in 2:\Software, serves as both.
  const Case cases[] = {
      {"1:\\Software\\X\\Path", 1, "Software\\X", "Path"},
      {"1:\\Software\\X\\", 1, "Software\\X", ""},
      {"2:\\Software", 2, "Software", "Software"},
      {"1:\\\\Software\\X\\Path", 1, "Software\\X", "Path"},
  };
  for (const Case& c : cases) {
    auto loc = SplitRegPath(c.path);
    ASSERT_TRUE(loc) << c.path;
    EXPECT_EQ(loc->root, c.root);
    EXPECT_EQ(loc->key, c.key) << c.path;
    EXPECT_EQ(loc->value, c.value) << c.path;
  }
  EXPECT_FALSE(SplitRegPath("x:\\a"));
  // A trail byte equal to a backslash is part of its character: 0x95 0x5C is one kanji.
  auto loc = SplitRegPath("1:\\K\\\x95\x5C");
  ASSERT_TRUE(loc);
  EXPECT_EQ(loc->key, "K");
  EXPECT_EQ(loc->value, "\x95\x5C");
}

TEST(RegistryTest, KeepsValuesAcrossReloadsAndIgnoresCase) {
  test::TempDir dir;
  auto file = dir.path() / "sub" / "registry.txt";
  {
    Registry r(file);
    ASSERT_TRUE(r.Set(1, "Software\\Game", "Path", {Registry::kString, {'C', ':', '\\', 0}}));
    ASSERT_TRUE(r.Set(1, "Software\\Game", "", {Registry::kNumber, {1, 0, 0, 0}}));
    // Setting a value under Software\Game also brought its parent key into being.
    EXPECT_TRUE(r.KeyExists(1, "software"));
    EXPECT_FALSE(r.KeyExists(2, "software"));
  }
  Registry r(file);
  auto v = r.Get(1, "SOFTWARE\\game", "path");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->type, Registry::kString);
  EXPECT_EQ(v->bytes, (std::vector<uint8_t>{'C', ':', '\\', 0}));
  ASSERT_TRUE(r.Get(1, "Software\\Game", ""));
  // A key with subkeys stays.
  EXPECT_FALSE(r.DeleteKey(1, "Software"));
  EXPECT_TRUE(r.DeleteValue(1, "Software\\Game", "PATH"));
  EXPECT_FALSE(r.Get(1, "Software\\Game", "Path"));
  EXPECT_TRUE(r.DeleteKey(1, "Software\\Game"));
  // Fresh objects read the file while r is still alive, so the deletion must already be on disk.
  EXPECT_FALSE(Registry(file).KeyExists(1, "Software\\Game"));
  EXPECT_TRUE(Registry(file).KeyExists(1, "Software"));
}

TEST(RegistryTest, DamagedFileLinesAreSkipped) {
  test::TempDir dir;
  // Names and data are hex: 4b is K, 41 is A, 4200 is 'B', 0. The three bad lines follow the good
  // value, which must survive them.
  dir.Write("r.txt", std::string("K\t1\t4b\nV\t41\t1\t4200\ngarbage\nV\tzz\t1\t00\nK\tx\t00\n"));
  Registry r(dir.path() / "r.txt");
  auto v = r.Get(1, "K", "A");
  ASSERT_TRUE(v);
  EXPECT_EQ(v->bytes, (std::vector<uint8_t>{'B', 0}));
}

}  // namespace
}  // namespace m32vn
