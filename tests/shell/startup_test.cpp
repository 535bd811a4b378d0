// Finding a game, reading its configuration and starting it.
#include <gtest/gtest.h>

#include "formats/file_layer.h"
#include "graphics/graphics.h"
#include "shell/assembly.h"
#include "formats/registry.h"
#include "formats/startup.h"
#include "base/cp932.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::TempDir;

TEST(StartupTest, ConfigurationTextAndSubstitution) {
  Configuration c = ParseConfigurationText("Title *\r\n800\n600\n\n\nINIT.SO4\n*.DAT\n*.LST\n\n\n\n\n*.VER");
  FinishConfiguration(c, "GAME");
  EXPECT_EQ(c[kCfgCaption], "Title GAME");
  EXPECT_EQ(c.Number(kCfgScreenWidth), 800);
  EXPECT_EQ(c[kCfgSavedCells], "");
  EXPECT_EQ(c.Number(kCfgSavedCells), 0);
  EXPECT_EQ(c[kCfgArchiveMode], "GAME.DAT");
  EXPECT_EQ(c[kCfgVersionFile], "GAME.VER");
  EXPECT_EQ(c[kCfgMutexName], "");
  // A trail byte that equals "*" (0x2A is not one, but 0x5C is a trail byte of many
  // characters) is part of its character; "*" after a complete character is replaced.
  Configuration k;
  k[1] = "\x95\x5C*";
  FinishConfiguration(k, "G");
  EXPECT_EQ(k[1], "\x95\x5CG");
  // A line longer than one read continues as the next value.
  Configuration longLine = ParseConfigurationText(std::string(300, 'a') + "\nX\n");
  EXPECT_EQ(longLine[1].size(), 259u);
  EXPECT_EQ(longLine[2], std::string(41, 'a') + "\n");
}

TEST(StartupTest, LocatesGames) {
  TempDir dir;
  dir.Write("game.exe", std::string("MZ"));
  dir.Write("Game.cfg", std::string("T\n"));
  dir.Write("readme.txt", std::string("x"));
  std::string why;
  auto where = LocateGame(dir.path(), why);
  ASSERT_TRUE(where) << why;
  EXPECT_EQ(where->executable.filename(), "game.exe");
  EXPECT_EQ(where->baseName, "game");
  auto cfg = ConfigurationFileFor(*where);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->filename(), "Game.cfg");

  TempDir two;
  two.Write("A.EXE", std::string("MZ"));
  two.Write("B.EXE", std::string("MZ"));
  EXPECT_FALSE(LocateGame(two.path(), why));
  EXPECT_NE(why.find("several"), std::string::npos);
  two.Write("B.cfg", std::string("T\n"));
  where = LocateGame(two.path(), why);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->executable.filename(), "B.EXE");

  TempDir onlyCfg;
  onlyCfg.Write("NOVA.cfg", std::string("T\n"));
  where = LocateGame(onlyCfg.path(), why);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->executable.filename(), "NOVA.EXE");
  EXPECT_FALSE(LocateGame(onlyCfg.path() / "missing", why));

  // Links to files elsewhere are not the game's executable or configuration.
  TempDir linked, elsewhere;
  elsewhere.Write("OTHER.EXE", std::string("MZ"));
  elsewhere.Write("OTHER.cfg", std::string("T\n"));
  linked.Write("REAL.cfg", std::string("T\n"));
  std::filesystem::create_symlink(elsewhere.path() / "OTHER.EXE", linked.path() / "OTHER.EXE");
  std::filesystem::create_symlink(elsewhere.path() / "OTHER.cfg", linked.path() / "LINKED.cfg");
  where = LocateGame(linked.path(), why);
  ASSERT_TRUE(where) << why;
  EXPECT_EQ(where->executable.filename(), "REAL.EXE");
  where->baseName = "LINKED";
  EXPECT_FALSE(ConfigurationFileFor(*where));
}

struct Started {
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<Engine> engine;
  bool ok = false;
};

Started StartGameIn(const TempDir& dir) {
  std::string why;
  Started s;
  auto where = LocateGame(dir.path(), why);
  EXPECT_TRUE(where) << why;
  if (!where) return s;
  auto config = ReadGameConfiguration(*where, why);
  EXPECT_TRUE(config) << why;
  if (!config) return s;
  s.platform = std::make_unique<HeadlessPlatform>();
  s.platform->SetBoxEcho([](const std::string&) {});
  s.platform->SetMaxTicks(50);
  s.engine = AssembleEngine(*s.platform, *config);
  StartOptions o;
  o.gameFolder = where->folder;
  o.executable = where->executable;
  o.writableRoot = dir.path();
  s.ok = StartEngine(*s.engine, std::move(o));
  return s;
}

TEST(StartupTest, SixLineConfigurationRunsLooseFiles) {
  TempDir dir;
  dir.Write("GAME.cfg", std::string("Six lines\n640\n480\n100\n100\nstart.so4\n"));
  dir.Write("start.so4", test::Pack(test::AssembleOrFail("let v[5], 55\nend")));
  Started s = StartGameIn(dir);
  ASSERT_TRUE(s.ok);
  EXPECT_EQ(s.engine->m.vars.size(), 2200);
  EXPECT_EQ(s.engine->gfx().slots[0].surface.width(), 640);
  s.engine->Run();
  EXPECT_EQ(s.engine->m.vars.Get(5), 55);
  EXPECT_TRUE(s.platform->boxes().empty());
}

TEST(StartupTest, ArchiveModes) {
  for (const char* mode : {"EXE", "exe", "DEBUG", "debug"}) {
    TempDir dir;
    dir.Write("GAME.EXE", std::string("MZ not an archive"));
    dir.Write("GAME.cfg", std::string("Caption\n800\n600\n42000\n30096\nINIT.SO4\n") + mode + "\n");
    dir.Write("INIT.SO4", test::Pack(test::AssembleOrFail("end")));
    Started s = StartGameIn(dir);
    bool exe = FoldAsciiCase(mode) == "exe";
    EXPECT_EQ(s.ok, !exe) << mode;
    if (exe) {
      ASSERT_EQ(s.platform->boxes().size(), 2u);
      EXPECT_EQ(s.platform->boxes()[0], "Caption: ファイルが壊れています。ファイルを確認してください。(InitPKVExe)");
      EXPECT_EQ(s.platform->boxes()[1], "Caption: 初期化に失敗しました(InitNext)");
    }
  }
}

TEST(StartupTest, MissingStartScriptIsReportedOnceByTheFileLayerThenInitNext) {
  TempDir dir;
  dir.Write("GAME.cfg", std::string("C\n800\n600\n42000\n30096\nNONE.SO4\n"));
  Started s = StartGameIn(dir);
  EXPECT_FALSE(s.ok);
  ASSERT_GE(s.platform->boxes().size(), 2u);
  EXPECT_EQ(s.platform->boxes().front(), "C: NONE.SO4 が open できません (NONE.SO4)");
  EXPECT_EQ(s.platform->boxes().back(), "C: 初期化に失敗しました(InitNext)");
}

TEST(StartupTest, RegistryFoldersAreReadAtStart) {
  TempDir dir, data;
  dir.Write("GAME.cfg", std::string("C\n800\n600\n42000\n30096\nINIT.SO4\n\n\n\n1:\\Software\\Game\\Install\n"));
  dir.Write("INIT.SO4", test::Pack(test::AssembleOrFail("end")));
  std::string folder = data.path().string();
  {
    Registry r(data.path() / "registry.txt");
    std::vector<uint8_t> bytes(folder.begin(), folder.end());
    bytes.push_back(0);
    ASSERT_TRUE(r.Set(1, "Software\\Game", "Install", {Registry::kString, bytes}));
  }
  std::string why;
  auto where = LocateGame(dir.path(), why);
  auto config = ReadGameConfiguration(*where, why);
  HeadlessPlatform p;
  std::unique_ptr<Engine> e_owned = AssembleEngine(p, *config);
  Engine& e = *e_owned;
  StartOptions o;
  o.gameFolder = where->folder;
  o.registryFile = data.path() / "registry.txt";
  ASSERT_TRUE(StartEngine(e, std::move(o)));
  EXPECT_EQ(e.files().installFolder, data.path());
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

TEST(ConfigurationEncoding, Utf8FilesAreConvertedAndShiftJisOnesLeftAlone) {
  const std::string utf8 = "テストゲーム\n640\n";
  const std::string sjis = Sjis(utf8);
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  } cases[] = {
      {utf8, sjis},
      {"\xEF\xBB\xBF" + utf8, sjis},
      {"\xEF\xBB\xBFPlain\n", "Plain\n"},
      {sjis, std::nullopt},
      {"Plain ASCII\n800\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932FromUtf8Configuration(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace m32vn
