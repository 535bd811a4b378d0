#include <gtest/gtest.h>

#include "formats/startup.h"
#include "shell/runner.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

// Every option with a value takes it after "=" or as the next argument, the same way.
TEST(RunOptions, ValueAfterEqualsOrAsNextArgument) {
  struct Case {
    std::vector<std::string> args;
    std::function<bool(const RunOptions&)> holds;
  };
  const std::vector<Case> cases = {
      {{"--max-ticks", "7"}, [](const RunOptions& o) { return o.maxTicks == 7; }},
      {{"--scale", "150"}, [](const RunOptions& o) { return o.scalePercent == 150; }},
      {{"--filter", "sharp"}, [](const RunOptions& o) { return o.filter == ScaleFilter::Sharp; }},
      {{"--boxes", "cancel"}, [](const RunOptions& o) { return o.boxes == BoxPolicy::Cancel; }},
      {{"--input", "in.txt"}, [](const RunOptions& o) { return o.inputFile == "in.txt"; }},
      {{"--audio-out", "a.wav"}, [](const RunOptions& o) { return o.audioOut == "a.wav"; }},
      {{"--texthook", "pages.txt"}, [](const RunOptions& o) { return o.textHook == "pages.txt" && o.game.empty(); }},
  };
  for (const Case& c : cases) {
    RunOptions spaced, joined;
    EXPECT_EQ(ParseRunOptions(c.args, spaced), std::nullopt) << c.args[0];
    EXPECT_EQ(ParseRunOptions({c.args[0] + "=" + c.args[1]}, joined), std::nullopt) << c.args[0];
    EXPECT_TRUE(c.holds(spaced)) << c.args[0] << " " << c.args[1];
    EXPECT_TRUE(c.holds(joined)) << c.args[0] << "=" << c.args[1];
  }
}

// A bare --texthook before the game writes to standard output and leaves the game alone.
TEST(RunOptions, TextHookNeverTakesTheGame) {
  for (const char* game : {"INIT.SO4", "GAME.EXE", "."}) {
    RunOptions o;
    ASSERT_EQ(ParseRunOptions({"--texthook", game}, o), std::nullopt);
    EXPECT_EQ(o.textHook, "-");
    EXPECT_EQ(o.game, game);
  }
  RunOptions o;
  ASSERT_EQ(ParseRunOptions({"--texthook", "--headless"}, o), std::nullopt);
  EXPECT_EQ(o.textHook, "-");
  EXPECT_TRUE(o.headless);
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// The start line names what is there: the configuration when no executable is, the
// folders that do not exist yet as to be created, and the log.
TEST(StartLine, NamesWhatWasFoundAndWhatWillBeCreated) {
  test::TempDir dir;
  dir.Write("GAME.cfg", std::string("Game\r\n640\r\n480\r\n"));
  std::string why;
  auto where = LocateGame(dir.path(), why);
  ASSERT_TRUE(where) << why;
  const std::string line = StartLine(*where, "Game", dir.path(), dir.path() / "settings", dir.path() / "m32vn.log");
  EXPECT_EQ(line, (dir.path() / "GAME.cfg").string() + " (no GAME.EXE) \"Game\"; saves in " + dir.path().string() +
                      ", settings in " + (dir.path() / "settings").string() + " (will be created), log " +
                      (dir.path() / "m32vn.log").string());
  dir.Write("GAME.EXE", std::string("MZ"));
  EXPECT_EQ(StartLine(*where, "Game", dir.path(), dir.path(), {}).substr(0, where->executable.string().size() + 1),
            where->executable.string() + " ");
  EXPECT_NE(StartLine(*where, "Game", dir.path(), dir.path(), {}).find(", log none"), std::string::npos);
}

}  // namespace
}  // namespace m32vn
