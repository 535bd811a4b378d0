// The player's log keeps the last run's log until the new one holds its first line.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>

#include "shell/player_log.h"
#include "support/script_run.h"
#include "support/tree_snapshot.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

TEST(PlayerLogTest, TheLastLogStaysUntilTheNewOneHasItsFirstLine) {
  test::TempDir dir;
  dir.Write("m32vn.log", "last run\n");
  std::string why;
  {
    PlayerLog log;
    ASSERT_TRUE(log.Open(dir.path(), why)) << why;
    EXPECT_EQ(test::Slurp(dir.path() / "m32vn.log"), "last run\n") << "nothing written yet";
    log.Line("first");
    EXPECT_EQ(test::Slurp(dir.path() / "m32vn.log.old"), "last run\n");
    EXPECT_NE(test::Slurp(dir.path() / "m32vn.log").find("first\n"), std::string::npos);
    log.Line("second");
    EXPECT_NE(test::Slurp(dir.path() / "m32vn.log").find("second\n"), std::string::npos);
  }
  const std::string kept = test::Slurp(dir.path() / "m32vn.log");
  {
    // A run that writes nothing leaves the logs as they were.
    PlayerLog log;
    ASSERT_TRUE(log.Open(dir.path(), why));
  }
  EXPECT_EQ(test::Slurp(dir.path() / "m32vn.log"), kept);
  EXPECT_FALSE(fs::exists(dir.path() / "m32vn.log.new"));
}

// A disk with no room (files may not grow here) keeps the last log whole.
TEST(PlayerLogTest, AFullDiskKeepsTheLastLog) {
  test::TempDir dir;
  dir.Write("m32vn.log", "last run\n");
  std::string why;
  PlayerLog log;
  ASSERT_TRUE(log.Open(dir.path(), why)) << why;
  struct rlimit old {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  auto previous = std::signal(SIGXFSZ, SIG_IGN);
  struct rlimit none = old;
  none.rlim_cur = 0;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  log.Line("does not fit");
  ::setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, previous);
  EXPECT_EQ(test::Slurp(dir.path() / "m32vn.log"), "last run\n");
  EXPECT_FALSE(fs::exists(dir.path() / "m32vn.log.old"));
  EXPECT_FALSE(fs::exists(dir.path() / "m32vn.log.new"));
  log.Line("later");
  EXPECT_EQ(test::Slurp(dir.path() / "m32vn.log"), "last run\n");
}

}  // namespace
}  // namespace m32vn
