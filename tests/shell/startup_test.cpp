// Finding a game, reading its configuration and starting it.
#include <gtest/gtest.h>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/registry.h"
#include "formats/startup.h"
#include "graphics/graphics.h"
#include "machine/handler_util.h"
#include "shell/assembly.h"
#include "support/recorder.h"
#include "support/script_run.h"
#include "system/system.h"

namespace m32vn {
namespace {

using test::TempDir;

TEST(StartupTest, ConfigurationTextAndSubstitution) {
  Configuration c = ParseConfigurationText("Title *\r\n800\n600\n\n\nINIT.SO4\n*.DAT\n*.LST\n\n\n\n\n*.VER");
  FinishConfiguration(c, "GAME");
  EXPECT_EQ(c[kCfgCaption], "Title GAME");
  EXPECT_EQ(c.Number(kCfgScreenWidth), 800);
  EXPECT_EQ(c[kCfgSavedCells], "");
  // An empty value read as a number gives 0 rather than an error.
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
  // The 300 letters split into 259 and 41. Values are numbered from 1, so the rest of the long
  // line takes index 2 and moves the lines after it down by one. FinishConfiguration has not run
  // here, and the second value still holds its newline.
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
  // The base name keeps the case of the executable's name, while the configuration is found
  // whatever its case: "game" leads to Game.cfg.
  EXPECT_EQ(where->baseName, "game");
  auto cfg = ConfigurationFileFor(*where);
  ASSERT_TRUE(cfg);
  EXPECT_EQ(cfg->filename(), "Game.cfg");

  TempDir two;
  two.Write("A.EXE", std::string("MZ"));
  two.Write("B.EXE", std::string("MZ"));
  EXPECT_FALSE(LocateGame(two.path(), why));
  EXPECT_NE(why.find("several"), std::string::npos);
  // With two executables, the one that has a configuration of its own name is the game.
  two.Write("B.cfg", std::string("T\n"));
  where = LocateGame(two.path(), why);
  ASSERT_TRUE(where);
  EXPECT_EQ(where->executable.filename(), "B.EXE");

  TempDir onlyCfg;
  onlyCfg.Write("NOVA.cfg", std::string("T\n"));
  where = LocateGame(onlyCfg.path(), why);
  ASSERT_TRUE(where);
  // No such file exists. The name is made from the configuration's base name, so callers must not
  // take a located executable as proof that there is one on the disk.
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
  // The linked OTHER.EXE is the only executable in the folder. Had it counted, it would have been
  // chosen over the name derived from REAL.cfg.
  EXPECT_EQ(where->executable.filename(), "REAL.EXE");
  where->baseName = "LINKED";
  EXPECT_FALSE(ConfigurationFileFor(*where));
}

// The engine is assembled on a reference to the platform, so the platform is declared first:
// members are destroyed in reverse order and the engine goes before what it runs on. After an
// early return both pointers are null and ok is false.
struct Started {
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<Engine> engine;
  bool ok = false;
};

// Takes a folder through the whole start: locate, read the configuration, assemble, start. It does
// not run the script. It uses EXPECT with explicit returns because the ASSERT macros return void
// and cannot be used in a function with a result. A failed start still hands back platform and
// engine, so that tests can read the message boxes.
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
  // The echo does nothing, which keeps the test output quiet; the boxes can still be read through
  // boxes().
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

// Start-up is a step of every subsystem, with the player's options, before the wider
// reset; the subsystems that take part set themselves up from the options alone.
TEST(StartupTest, EverySubsystemTakesItsPartOfTheOptionsBeforeTheReset) {
  TempDir dir;
  dir.Write("GAME.cfg", std::string("Six lines\n640\n480\n100\n100\nstart.so4\n"));
  dir.Write("start.so4", test::Pack(test::AssembleOrFail("end")));
  std::string why;
  auto where = LocateGame(dir.path(), why);
  ASSERT_TRUE(where) << why;
  auto config = ReadGameConfiguration(*where, why);
  ASSERT_TRUE(config) << why;
  HeadlessPlatform platform;
  platform.SetBoxEcho([](const std::string&) {});
  auto engine = AssembleEngine(platform, *config);
  std::vector<std::string> order;
  // The recorder has to be attached before StartEngine, or it would miss the start step.
  auto& recorder = test::Recorder::AttachTo(*engine);
  // Recording the disc folder with the step shows that the player's options had already arrived
  // when it ran.
  recorder.start = [&](const StartOptions& o) { order.push_back("start " + o.cdFolder.string()); };
  recorder.reset = [&](ResetStep s) {
    // A reset passes through several steps; noting just this one gives a single mark to compare
    // the start with.
    if (s == ResetStep::MachineReset) order.push_back("reset");
  };
  StartOptions o;
  o.gameFolder = where->folder;
  o.writableRoot = dir.path() / "data";
  o.cdFolder = dir.path() / "cd";
  ASSERT_TRUE(StartEngine(*engine, std::move(o)));
  // Guards the two indexed reads below. Later entries are allowed, as only the first two are
  // checked.
  ASSERT_GE(order.size(), 2u);
  EXPECT_EQ(order[0], "start " + (dir.path() / "cd").string());
  EXPECT_EQ(order[1], "reset");
  EXPECT_EQ(engine->files().writableRoot, dir.path() / "data");
  EXPECT_EQ(engine->system().drives.gameFolder, where->folder);
}

TEST(StartupTest, SixLineConfigurationRunsLooseFiles) {
  TempDir dir;
  dir.Write("GAME.cfg", std::string("Six lines\n640\n480\n100\n100\nstart.so4\n"));
  // No archive is named in the six lines, so the packed script is read straight from the folder.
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
  // Only the first and last boxes are fixed, so others may come between them.
  ASSERT_GE(s.platform->boxes().size(), 2u);
  EXPECT_EQ(s.platform->boxes().front(), "C: NONE.SO4 が open できません (NONE.SO4)");
  EXPECT_EQ(s.platform->boxes().back(), "C: 初期化に失敗しました(InitNext)");
}

// The folders configuration lines 10 and 16 name in the registry are paths of the game's
// own drives. A script that writes a host folder there (a system folder, a folder beside
// the game's) reaches nothing of it on the next start; a Windows path is taken in the
// drives, and the install folder gains its trailing backslash.
TEST(StartupTest, RegistryFoldersNeverNameHostFolders) {
  TempDir dir, data, sibling;
  sibling.Write("secret.txt", "SECRET");
  dir.Write("GAME.cfg", std::string("C\n800\n600\n42000\n30096\nINIT.SO4\n\n\n\n1:\\Software\\Game\\Install\n"
                                    "\n\n\n\n\n1:\\Software\\Game\\Disc\n"));
  std::string why;
  auto where = LocateGame(dir.path(), why);
  ASSERT_TRUE(where) << why;
  // Each call writes a new INIT.SO4 and runs it in a new engine, but the registry file is shared,
  // so what one script writes is what the next start reads. In the returned pair the platform
  // comes first and therefore outlives the engine.
  auto start = [&](const std::string& source) {
    dir.Write("INIT.SO4", test::Pack(test::AssembleOrFail(source)));
    auto config = ReadGameConfiguration(*where, why);
    auto p = std::make_unique<HeadlessPlatform>();
    std::unique_ptr<Engine> e = AssembleEngine(*p, *config);
    StartOptions o;
    o.gameFolder = where->folder;
    o.writableRoot = data.path() / "root";
    o.registryFile = data.path() / "registry.txt";
    EXPECT_TRUE(StartEngine(*e, std::move(o)));
    p->SetMaxTicks(20);
    e->Run();
    return std::make_pair(std::move(p), std::move(e));
  };
  // Script text is CP932, so the host path is converted before it is put into the source.
  const std::string secret = Utf8ToCp932(sibling.path().string());
  for (const std::string& host : {std::string("/etc"), secret}) {
    SCOPED_TRACE(host);
    // Four backslashes in this literal are two in the script source, which stand for one in the
    // key, matching the key in the configuration.
    start("_reg_write_str \"1:\\\\Software\\\\Game\\\\Install\", \"" + host +
          "\"\n"
          "_reg_write_str \"1:\\\\Software\\\\Game\\\\Disc\", \"" +
          host + "\"\nend\n");
    // The folders are read from the registry during start-up, so a second start is needed to see
    // the effect. Both files would be found if the host folder were taken as written.
    auto [p, e] = start("_exist_file v[1], \"passwd\"\n_exist_file v[2], \"secret.txt\"\n_get_install_folder 1\nend\n");
    EXPECT_EQ(e->m.vars.Get(1), 0) << "/etc/passwd is no file of the game";
    EXPECT_EQ(e->m.vars.Get(2), 0) << "nor a folder beside it";
    // A folder that is refused falls back to the game's own folder, for install and disc alike.
    EXPECT_EQ(e->files().installFolder, where->folder);
    EXPECT_EQ(e->files().discFolder, where->folder);
  }
  auto [p, e] = start("_reg_write_str \"1:\\\\Software\\\\Game\\\\Install\", \"C:\\\\INST\"\nend\n");
  auto [p2, e2] = start("_get_install_folder 1\nend\n");
  EXPECT_EQ(e2->system().drives.installFolderCp932, "C:\\INST\\");
  EXPECT_EQ(LoadString(*e2, 1, 0), "C:\\INST\\");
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
    // No value means the text needs no conversion and is used as it stands. Plain ASCII is such a
    // case, having the same bytes in both encodings, but with a byte order mark it is still
    // rewritten to drop the mark.
    std::optional<std::string> expected;
  } cases[] = {
      {utf8, sjis},         {"\xEF\xBB\xBF" + utf8, sjis},        {"\xEF\xBB\xBFPlain\n", "Plain\n"},
      {sjis, std::nullopt}, {"Plain ASCII\n800\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Cp932FromUtf8Configuration(c.text), c.expected) << c.text;
}

}  // namespace
}  // namespace m32vn
