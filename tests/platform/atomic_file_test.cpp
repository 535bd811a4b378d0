// Replacing writes leave no temporary files behind: those of a writer that died are
// swept when the folder is next written, those of a live writer never are.
#include "platform/atomic_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "support/script_run.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

void Age(const fs::path& p) { fs::last_write_time(p, fs::file_time_type::clock::now() - std::chrono::minutes(5)); }

TEST(AtomicFileTest, OnlyStaleTemporariesOfOurPatternAreSwept) {
  TempDir d;
  TempDir outside;
  outside.Write("victim", "kept");
  struct Case {
    const char* name;
    bool old, removed;
  };
  const Case cases[] = {
      {".SAVE.DAT.m32vn-Ab12Cd", true, true},    // a writer killed long ago
      {".SAVE.DAT.m32vn-Xy34Zw", false, false},  // changed just now
      {".SAVE.DAT.m32vn-Ab12C", true, false},    // not six characters
      {".SAVE.DAT.m32vn-Ab1$Cd", true, false},   // not letters and digits
      {"SAVE.DAT.m32vn-Ab12Cd", true, false},    // no leading dot
      {".SAVE.DAT.XYZ123", true, false},         // another program's pattern
  };
  // A live writer's file, made to look old: its lock keeps it. (Opening sweeps, so it
  // comes first.)
  ReplacingFile live;
  ASSERT_TRUE(live.Open(d.path() / "LIVE.DAT"));
  ASSERT_TRUE(live.Write(std::vector<uint8_t>{1, 2, 3}));
  fs::path liveTemp;
  for (const auto& e : fs::directory_iterator(d.path()))
    if (e.path().filename().string().starts_with(".LIVE.DAT.m32vn-")) liveTemp = e.path();
  ASSERT_FALSE(liveTemp.empty());
  Age(liveTemp);

  for (const Case& c : cases) {
    d.Write(c.name, "partial");
    if (c.old) Age(d.path() / c.name);
  }
  fs::create_symlink(outside.path() / "victim", d.path() / ".LINK.m32vn-Qq11Qq");
  fs::create_directory(d.path() / ".DIR.m32vn-Rr22Rr");
  Age(d.path() / ".DIR.m32vn-Rr22Rr");

  EXPECT_EQ(RemoveStaleTemporaries(d.path()), 1u);
  for (const Case& c : cases) EXPECT_EQ(fs::exists(d.path() / c.name), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_symlink(d.path() / ".LINK.m32vn-Qq11Qq"));
  EXPECT_TRUE(fs::is_directory(d.path() / ".DIR.m32vn-Rr22Rr"));
  EXPECT_TRUE(fs::exists(outside.path() / "victim"));
  EXPECT_TRUE(fs::exists(liveTemp));
  ASSERT_TRUE(live.Commit());
  EXPECT_FALSE(fs::exists(liveTemp));
  EXPECT_EQ(fs::file_size(d.path() / "LIVE.DAT"), 3u);
}

TEST(AtomicFileTest, AWriterKilledMidWriteLeavesNothingAfterTheNextWrite) {
  TempDir d;
  for (int kill = 0; kill < 3; ++kill) {
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ReplacingFile f;
      if (f.Open(d.path() / "SAVE.DAT")) f.Write(std::vector<uint8_t>(4096, 7));
      ::_exit(0);  // dies with the file open: no Commit, no Discard
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
  }
  size_t left = 0;
  for (const auto& e : fs::directory_iterator(d.path())) {
    EXPECT_TRUE(IsTemporaryName(e.path().filename().string()));
    Age(e.path());
    ++left;
  }
  EXPECT_EQ(left, 3u);
  EXPECT_EQ(WriteFileAtomically(d.path() / "OTHER.DAT", std::vector<uint8_t>{1}), "");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(d.path())) names.push_back(e.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{"OTHER.DAT"});
}

TEST(AtomicFileTest, AScriptSaveSweepsTheGameFolder) {
  test::ScriptRun run = test::StartScript("_save_game \"G.DAT\"\nend\n");
  ASSERT_TRUE(run.started);
  run.dir->Write(".G.DAT.m32vn-Zz99Zz", "left by a killed run");
  Age(run.dir->path() / ".G.DAT.m32vn-Zz99Zz");
  run.Continue(5);
  EXPECT_TRUE(fs::exists(run.dir->path() / "G.DAT"));
  EXPECT_FALSE(fs::exists(run.dir->path() / ".G.DAT.m32vn-Zz99Zz"));
}

}  // namespace
}  // namespace m32vn
