// The OS services inside the game's drives: registry locations, folders and files in the
// writable root over the game folder, names that would reach out refused (and nothing
// outside the temporary layout changed), programs started only when the player agrees,
// the self-removal sparing the game folder, mutexes and key polling.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <map>
#include <thread>

#include "formats/file_layer.h"
#include "machine/handler_util.h"
#include "shell/assembly.h"
#include "shell/input.h"
#include "support/script_run.h"
#include "support/tree_snapshot.h"
#include "system/system.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;
using test::RunSettings;
using test::ScriptRun;
using test::Slurp;
using test::Snapshot;
using test::StartScript;
using test::TempDir;

// A game folder (the test's folder), a writable root of its own and a folder outside
// that links planted in the game folder point to.
struct Layout {
  // Declared before run, so the engine is destroyed first, while these folders still exist.
  TempDir data, outside;
  ScriptRun run;
  fs::path game() const { return run.dir->path(); }

  // The engine is started here but runs no pass yet. The files planted below arrive after that
  // start, so a test that needs them counted as shipped has to open the overlay again, as
  // OverlayTest does.
  explicit Layout(const std::string& source, BoxPolicy boxes = BoxPolicy::Ok, bool ownRoot = true) {
    outside.Write("secret.txt", "SECRET");
    RunSettings s;
    s.boxes = boxes;
    // Left empty otherwise, which makes the game folder itself the writable root.
    if (ownRoot) s.writableRoot = data.path();
    run = StartScript(source, s);
    EXPECT_TRUE(run.started);
    std::ofstream(game() / "mine.txt") << "MINE";
    fs::create_directory(game() / "SHIPPED");
    std::ofstream(game() / "SHIPPED" / "a.dat") << "A";
    fs::create_directory_symlink(outside.path(), game() / "out");
    // Lock files go below the test's own data folder even when ownRoot is false, so tests do not
    // meet each other's mutexes.
    run.engine->system().mutexFolder = data.path() / "locks";
  }
  // Ticks add to those already run. The start ran none, so a plain Run() is the script's first
  // pass and lets it go on for up to 20.
  void Run(uint64_t ticks = 20) { run.Continue(ticks); }
  // A string that cannot be read comes back as "?", which makes the comparison fail with a visible
  // value instead of ending the test program.
  std::string Str(int n) const { return LoadString(*run.engine, n, 0).value_or("?"); }
};

// Dup is written both as a value of X (5) and as a key holding V (6), so the delete has two
// candidates. Afterwards v[4] still finds the value and v[5] no longer finds V. A path ending in a
// backslash names the key's default value.
TEST(RegistryInstructionsTest, LocationsKeysAndDefaultValues) {
  // In a raw string the doubled backslashes reach the assembler as they stand, and its own escapes
  // halve them: the script sees 1:\Software\X\Path.
  Layout l(R"(
    _reg_write_str "1:\\Software\\X\\Path", "C:\\GAME"
    _reg_exist v[1], "1:\\Software\\X"
    _reg_exist v[2], "1:\\Software\\X\\Path"
    _reg_exist v[3], "1:\\Software\\X\\Other"
    _reg_write_num "1:\\Software\\X\\", 0x44434241
    _reg_read v[10], "1:\\Software\\X\\"
    _reg_read v[11], "1:\\Software\\X\\Path"
    _reg_write_num "1:\\Software\\X\\Dup", 5
    _reg_write_num "1:\\Software\\X\\Dup\\V", 6
    _reg_delete "1:\\Software\\X\\Dup"
    _reg_exist v[4], "1:\\Software\\X\\Dup"
    _reg_exist v[5], "1:\\Software\\X\\Dup\\V"
    _reg_delete "1:\\Software\\X\\Path"
    _reg_exist v[6], "1:\\Software\\X\\Path"
    _reg_exist v[7], "1:\\Software\\X"
    let v[0], 1
    end)");
  l.Run();
  EXPECT_EQ(l.run.cell(0), 1);
  EXPECT_EQ(l.run.cell(1), 1) << "the key exists though no value X does";
  EXPECT_EQ(l.run.cell(2), 1);
  EXPECT_EQ(l.run.cell(3), 0);
  EXPECT_EQ(l.run.cell(10), 0x44434241) << "the default value";
  // A string read into a cell gives its first four bytes, low byte first: 43 3A 5C 47 make
  // 0x475C3A43.
  EXPECT_EQ(l.run.cell(11), 0x475C3A43) << "\"C:\\G\" of the string value";
  // A path naming a key deletes the key, not the value of the same name.
  EXPECT_EQ(l.run.cell(4), 1);
  EXPECT_EQ(l.run.cell(5), 0);
  EXPECT_EQ(l.run.cell(6), 0);
  EXPECT_EQ(l.run.cell(7), 1);
}

TEST(RegistryInstructionsTest, BadLocationsStopAndBigValuesStayInTheArray) {
  // Four locations that stop the script: no root number, nothing before the colon, an unknown root
  // 9, and a read from a key that does not exist. The let after each one would set v[0], so a zero
  // there shows that the script ended at the instruction.
  for (const char* op : {"_reg_write_num \"Software\\\\X\\\\A\", 1", "_reg_read v[1], \":\\\\Software\\\\X\"",
                         "_reg_write_num \"9:\\\\Software\\\\X\", 1", "_reg_read v[1], \"1:\\\\None\\\\V\""}) {
    SCOPED_TRACE(op);
    Layout l(std::string(op) + "\nlet v[0], 1\nend\n", BoxPolicy::Cancel);
    l.Run();
    EXPECT_TRUE(l.run.stoppedByError());
    EXPECT_EQ(l.run.cell(0), 0);
  }
  // The target index is taken from v[0] at run time, so the test can aim the read at the last cell
  // without knowing the array's size when the script is written.
  Layout l("_reg_read v[v[0]], \"1:\\\\K\\\\Big\"\nlet v[1], 1\nend\n");
  const int64_t last = l.run.engine->m.vars.size() - 1;
  l.run.engine->m.vars.Set(0, static_cast<int32_t>(last));
  // 64 bytes would fill 16 cells, 15 of them past the end of the array. The read must store just
  // the first four bytes, and v[1] shows that the script went on.
  l.run.engine->system().registry.Set(1, "K", "Big", {Registry::kBinary, std::vector<uint8_t>(64, 0x11)});
  l.Run();
  EXPECT_EQ(l.run.cell(1), 1);
  EXPECT_EQ(l.run.cell(last), 0x11111111);
}

// Reads find the game folder's files, while everything written has to appear under data. That is
// why the expectations below look for the copies there and for no SAVE folder in the game folder.
TEST(DriveInstructionsTest, FilesAndFoldersLandInTheWritableRoot) {
  Layout l(R"(
    _create_dir "C:\\SAVE"
    _copy_file "C:\\mine.txt", "C:\\SAVE\\copy.txt"
    _copy_file "SHIPPED\\a.dat", "\\SHIPPED\\b.dat"
    _exist_path v[1], "C:\\SAVE\\*.TXT"
    _exist_path v[2], "c:\\shipped\\a.*"
    _exist_path v[3], "C:\\SAVE\\*.dat"
    _set_current_dir "C:\\SAVE"
    _get_current_dir 1, 0, 256
    _set_current_dir "C:\\"
    _get_current_dir 2, 0, 256
    _create_shortcut "C:\\GAME.EXE", "C:\\WINDOWS\\Desktop\\Game.lnk"
    _exist_path v[4], "C:\\WINDOWS\\Desktop\\Game.lnk"
    _program_manager "[CreateGroup(Game)][AddItem(C:\\GAME.EXE,Play)]"
    _write_profile "Game", "Path", "C:\\"
    _get_windows_dir 3, 0, 256
    _get_special_folder 4, 0, 2
    _get_logical_drives v[5]
    _get_drive_type v[6], "C:\\"
    _get_drive_type v[7], "D:\\"
    _get_drive_type v[8], "Q:\\"
    _get_disk_free "C:\\", v[9], v[10], v[11], v[12]
    let v[0], 1
    end)");
  l.Run();
  // v[0] is set by the last instruction, so a zero means that the script stopped on the way. The
  // last box then usually tells why, and none of the later cells would mean anything.
  ASSERT_EQ(l.run.cell(0), 1) << (l.run.boxes().empty() ? "" : l.run.boxes().back());
  const fs::path data = l.data.path();
  EXPECT_EQ(Slurp(data / "SAVE" / "copy.txt"), "MINE");
  EXPECT_EQ(Slurp(data / "SHIPPED" / "b.dat"), "A");
  EXPECT_FALSE(fs::exists(l.game() / "SAVE"));
  EXPECT_EQ(l.run.cell(1), 1);
  // Found in the game folder through the overlay, with the case of both folder and pattern
  // ignored: c:\shipped\a.* matches SHIPPED/a.dat.
  EXPECT_EQ(l.run.cell(2), 1);
  EXPECT_EQ(l.run.cell(3), 0);
  EXPECT_EQ(l.Str(1), "C:\\SAVE");
  EXPECT_EQ(l.Str(2), "C:") << "a drive root without its backslash";
  EXPECT_EQ(l.run.cell(4), 1);
  EXPECT_NE(Slurp(data / "WINDOWS" / "Desktop" / "Game.lnk").find("Target=C:\\GAME.EXE"), std::string::npos);
  EXPECT_TRUE(fs::exists(data / "WINDOWS" / "Start Menu" / "Programs" / "Game" / "Play.lnk"));
  // Written as Game and Path and read in lower case: section and key names ignore case.
  EXPECT_EQ(l.run.engine->system().profile.Read("game", "path"), "C:\\");
  EXPECT_EQ(l.Str(3), "C:\\WINDOWS");
  EXPECT_EQ(l.Str(4), "C:\\WINDOWS\\Start Menu\\Programs");
  // One bit per drive letter starting with A: as bit 0, so C: is bit 2, value 4. Other drives may
  // be set too, hence the mask.
  EXPECT_EQ(l.run.cell(5) & 4, 4);
  // The numbers are those of Win32's GetDriveType: 3 a fixed disk for C:, 5 a CD-ROM for D:, 1 for
  // Q:, which has no root.
  EXPECT_EQ(l.run.cell(6), 3);
  EXPECT_EQ(l.run.cell(7), 5);
  EXPECT_EQ(l.run.cell(8), 1);
  // 8 sectors of 512 bytes make clusters of 4096 bytes. The two cluster counts in v[11] and v[12]
  // are not checked.
  EXPECT_EQ(l.run.cell(9), 8);
  EXPECT_EQ(l.run.cell(10), 512);
}

// Each name that would reach out of the layout is refused, and nothing outside the
// temporary layout (nor the game folder itself) changes. A name through the link planted
// in the game folder lands in the writable root of its own, which has no such link.
TEST(DriveInstructionsTest, NamesOutsideTheLayoutAreRefused) {
  // kInGameFolder marks names that go through the planted link. They are refused when the game
  // folder is the writable root, but with a root of its own C:\out\made simply becomes a new
  // folder under data.
  enum Refused { kAlways, kInGameFolder };
  // These are ordinary literals, so a backslash is escaped twice, once for C++ and once for the
  // assembler: four in a row here are one in the name the script passes.
  const std::pair<const char*, Refused> ops[] = {
      {"_create_dir \"..\\\\..\\\\made\"", kAlways},
      {"_create_dir \"C:\\\\..\\\\made\"", kAlways},
      {"_create_dir \"\\\\\\\\server\\\\share\\\\made\"", kAlways},
      {"_create_dir \"E:\\\\made\"", kAlways},
      {"_create_dir \"/tmp/made\"", kAlways},
      {"_create_dir \"C:\\\\CON\"", kAlways},
      {"_create_dir \"C:\\\\x\\xff\\\\made\"", kAlways},
      {"_create_dir \"C:\\\\a*b\"", kAlways},
      {"_create_dir \"C:\\\\out\\\\made\"", kInGameFolder},
      {"_copy_file \"out\\\\secret.txt\", \"C:\\\\stolen.txt\"", kAlways},
      {"_copy_file \"mine.txt\", \"out\\\\victim.txt\"", kInGameFolder},
      {"_copy_file \"mine.txt\", \"COM1.txt\"", kAlways},
      {"_delete_file \"out\\\\secret.txt\"", kAlways},
      {"_remove_dir \"out\"", kAlways},
      {"_set_current_dir \"C:\\\\out\"", kAlways},
      {"_create_shortcut \"C:\\\\GAME.EXE\", \"D:\\\\x.lnk\"", kAlways},
      {"_write_profile \"a]\", \"b\", \"c\"", kAlways},
  };
  // Each of the 17 operations runs in a fresh layout for both kinds of root, so nothing left by
  // one case can hide or cause a change in the next.
  for (bool ownRoot : {true, false}) {
    for (const auto& [op, refused] : ops) {
      SCOPED_TRACE(std::string(op) + (ownRoot ? " with a writable root" : " in the game folder"));
      Layout l(std::string(op) + "\nlet v[0], 1\nend\n", BoxPolicy::Cancel, ownRoot);
      // Taken after the layout has planted its files and before the script runs, so that any
      // difference is the script's doing.
      const auto outside = Snapshot(l.outside.path());
      const fs::path parent = l.game().parent_path();
      // The parent is the system's temporary folder, shared with other programs. A folder called
      // made may already be there, so the test compares before and after rather than demanding
      // that it is absent.
      const bool madeBefore = fs::exists(parent / "made");
      const auto game = Snapshot(l.game());
      l.Run(2);
      const bool expectRefused = refused == kAlways || !ownRoot;
      EXPECT_EQ(l.run.stoppedByError(), expectRefused);
      EXPECT_EQ(l.run.cell(0), expectRefused ? 0 : 1);
      EXPECT_EQ(Snapshot(l.outside.path()), outside);
      // Without a root of its own the game folder is where writes belong, so it is compared only
      // when the two are separate.
      if (ownRoot) {
        EXPECT_EQ(Snapshot(l.game()), game);
      }
      EXPECT_EQ(fs::exists(parent / "made"), madeBefore);
    }
  }
}

// The first removal has a result operand, so its failure is stored in v[1] and the script
// continues. The file's read-only mode does not prevent the delete, after which the same removal
// succeeds with 0.
TEST(DriveInstructionsTest, ReadOnlyDeleteAndNonEmptyRemoveWithResult) {
  Layout l(R"(
    _remove_dir "C:\\FULL", v[1]
    let v[2], 1
    _delete_file "C:\\FULL\\ro.txt"
    _remove_dir "C:\\FULL", v[3]
    _exist_path v[4], "C:\\FULL"
    let v[0], 1
    end)");
  // Put straight into the writable root after the start, so the script meets a folder it did not
  // make itself.
  fs::create_directory(l.data.path() / "FULL");
  l.data.Write("FULL/ro.txt", "RO");
  fs::permissions(l.data.path() / "FULL" / "ro.txt", fs::perms::owner_read);
  l.Run();
  ASSERT_EQ(l.run.cell(0), 1);
  EXPECT_EQ(l.run.cell(1), 1) << "not empty: the result says so and the script goes on";
  EXPECT_EQ(l.run.cell(2), 1);
  EXPECT_EQ(l.run.cell(3), 0);
  EXPECT_EQ(l.run.cell(4), 0);
}

// A stand-in for the desktop's opener that records what it was asked to open.
fs::path RecordingOpener(const TempDir& dir) {
  const fs::path opener = dir.path() / "opener.sh";
  // The arguments are echoed with a newline, which is why the expected contents end in one. The
  // output path is written out in full, so the script does not depend on the folder it is started
  // in.
  std::ofstream(opener) << "#!/bin/sh\necho \"$@\" > \"" << (dir.path() / "opened").string() << "\"\n";
  // The stream above is a temporary, closed at the end of its statement, so the file is complete
  // before it becomes executable.
  fs::permissions(opener, fs::perms::owner_all);
  return opener;
}

TEST(ProgramStartTest, DocumentsOpenOnlyWhenThePlayerAgrees) {
  for (BoxPolicy answer : {BoxPolicy::Cancel, BoxPolicy::Ok}) {
    const bool yes = answer == BoxPolicy::Ok;
    SCOPED_TRACE(yes ? "yes" : "no");
    TempDir tools;
    // The script asks for readme.txt while the file is README.TXT. The opener and the box must
    // both get the name as it is on disk.
    Layout l("_create_process \"readme.txt\", \"\"\nlet v[0], 1\nend\n", answer);
    std::ofstream(l.game() / "README.TXT") << "read me";
    l.run.engine->system().opener = RecordingOpener(tools).string();
    l.Run();
    EXPECT_EQ(l.run.cell(0), 1) << "saying no is no failure";
    const fs::path opened = tools.path() / "opened";
    // The opener is a process of its own, and its shell creates the file before echo fills it.
    // Waiting for content rather than for the file avoids reading it half-made; after 200 waits of
    // 10 ms, about 2 seconds, the comparison below fails normally.
    for (int i = 0; yes && i < 200 && Slurp(opened).empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (yes) EXPECT_EQ(Slurp(opened), (l.game() / "README.TXT").string() + "\n");
    else EXPECT_FALSE(fs::exists(opened));
    ASSERT_FALSE(l.run.boxes().empty());
    EXPECT_NE(l.run.boxes().front().find("README.TXT"), std::string::npos) << "the box names what opens";
  }
}

// Unlike a declined document, a refused program is an error: the script stops before v[0] is set.
// The message repeats the command line with its arguments and the folder just as the script gave
// them.
TEST(ProgramStartTest, OtherProgramsFailWithTheMessage) {
  // Programs of the game's own folder, by name alone too: none reaches the opener, and no
  // confirmation is asked (the refusal box is the only one).
  const struct {
    // The name of the file planted in the game folder, which can differ from the command in case
    // or lack its arguments: RUN.COM is asked for as run.com.
    const char* file;
    std::string command, folder, message;
  } cases[] = {
      {"cmd.exe", "cmd.exe /c del x", "C:\\\\", "cmd.exe /c del x の起動に失敗しました dir:C:\\"},
      {"setup.bat", "setup.bat", "", "setup.bat の起動に失敗しました dir:"},
      {"RUN.COM", "run.com", "", "run.com の起動に失敗しました dir:"},
      {"tool.cmd", "tool.cmd", "", "tool.cmd の起動に失敗しました dir:"},
      {"game.lnk", "game.lnk", "", "game.lnk の起動に失敗しました dir:"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    TempDir tools;
    Layout l("_create_process \"" + c.command + "\", \"" + c.folder + "\"\nlet v[0], 1\nend\n", BoxPolicy::Cancel);
    // The file really exists, so the refusal cannot come from a failed lookup.
    std::ofstream(l.game() / c.file) << "MZ";
    l.run.engine->system().opener = RecordingOpener(tools).string();
    l.Run();
    EXPECT_TRUE(l.run.stoppedByError());
    EXPECT_EQ(l.run.cell(0), 0);
    ASSERT_EQ(l.run.boxes().size(), 1u);
    EXPECT_NE(l.run.boxes().back().find(c.message), std::string::npos) << l.run.boxes().back();
    EXPECT_FALSE(fs::exists(tools.path() / "opened"));
  }
}

// The instruction only arranges the removal, and ShutDown carries it out. Both instructions are
// tried with both kinds of root.
TEST(SelfRemovalTest, RemovesWhatTheGameWroteNeverTheGameFolder) {
  for (bool ownRoot : {true, false}) {
    for (const char* op : {"_uninstall_self", "_uninstall_copy"}) {
      SCOPED_TRACE(std::string(op) + (ownRoot ? " with a writable root" : " in the game folder"));
      Layout l(std::string("_copy_file \"mine.txt\", \"C:\\\\saved.txt\"\n") + op + "\nend\n", BoxPolicy::Ok, ownRoot);
      TempDir settings;
      settings.Write("settings.txt", "s");
      // Replaces the list of the engine's own files with one in a temporary folder, so the removal
      // deletes that one and the test can watch its folder go as well.
      l.run.engine->system().ownFiles = {settings.path() / "settings.txt"};
      l.Run();
      // Taken after the run and before ShutDown. When the game folder is the writable root it
      // therefore includes whatever the copy left there, and that has to stay too.
      const auto game = Snapshot(l.game());
      l.run.engine->ShutDown();
      EXPECT_EQ(Snapshot(l.game()), game);
      EXPECT_FALSE(fs::exists(settings.path() / "settings.txt"));
      EXPECT_FALSE(fs::exists(settings.path())) << "the engine's own folder of the settings, emptied, goes";
      if (ownRoot) {
        EXPECT_FALSE(fs::exists(l.data.path())) << "the engine's own folder, emptied, goes";
      }
      EXPECT_EQ(Slurp(l.outside.path() / "secret.txt"), "SECRET");
    }
  }
}

// In a data folder the player named, self-removal takes exactly what the engine wrote
// there (recorded as written) and keeps the folder and everything else in it; the box
// says how many files go.
TEST(SelfRemovalTest, APlayersDataFolderKeepsWhatTheEngineDidNotWrite) {
  // game.dat is saved twice but must count as one file. The save over .m32vn-written has a result
  // operand, so its refusal ends up in v[30] and the script reaches the removal.
  Layout l(R"(
    _create_dir "C:\\SAVE"
    _copy_file "mine.txt", "C:\\SAVE\\saved.txt"
    _save_reg v[0], 1, "SAVE\\game.dat"
    _save_reg v[0], 1, "SAVE\\game.dat"
    _save_reg v[0], 1, ".m32vn-written", v[30]
    _uninstall_self
    end)");
  l.data.Write("player.txt", "the player's");
  l.data.Write("notes.txt", "the player's too");
  // A record edited by hand names nothing outside the writable root.
  l.data.Write(".m32vn-written", "../" + l.outside.path().filename().string() + "/secret.txt\n" +
                                     l.outside.path().string() + "/secret.txt\n");
  // Opened again after the files were planted, so the overlay works with the folder as it now
  // stands, including the edited record.
  l.run.engine->files().overlay.Open(l.game(), l.data.path());
  // Marks the folder as the player's: it must survive even though the engine wrote in it. With no
  // own files listed elsewhere, the number in the box covers the writable root alone.
  l.run.engine->system().keepWritableRoot = true;
  l.run.engine->system().ownFiles = {};
  l.Run();
  ASSERT_FALSE(l.run.boxes().empty());
  // saved.txt, game.dat, the records of what was written and what shipped.
  EXPECT_NE(l.run.boxes().back().find("削除します。よろしいですか?\n(ファイル 4 個)"), std::string::npos)
      << l.run.boxes().back();
  EXPECT_EQ(l.run.cell(30), 1) << "the records are the engine's";
  l.run.engine->ShutDown();
  EXPECT_EQ(Slurp(l.outside.path() / "secret.txt"), "SECRET");
  EXPECT_EQ(Slurp(l.data.path() / "player.txt"), "the player's");
  EXPECT_EQ(Slurp(l.data.path() / "notes.txt"), "the player's too");
  EXPECT_FALSE(fs::exists(l.data.path() / "SAVE")) << "made by the engine and emptied";
  EXPECT_FALSE(fs::exists(l.data.path() / ".m32vn-written"));
  // player.txt and notes.txt are all that remains, so the record of what shipped has gone as well.
  EXPECT_EQ(std::distance(fs::directory_iterator(l.data.path()), {}), 2);
}

// The two key cells start at 7, so the zeros expected later show that _key_down stored a result.
// Taking a mutex gives 0 both times, while _exist_mutex gives 1 for the held name and 0 for the
// other.
TEST(SystemMouseLibTest, MutexesKeysAndPositions) {
  Layout l(R"(
    _own_mutex v[1], "M32VN_TEST_MUTEX"
    _own_mutex v[2], "M32VN_TEST_MUTEX"
    _exist_mutex v[3], "M32VN_TEST_MUTEX"
    _exist_mutex v[4], "M32VN_OTHER_MUTEX"
    let v[5], 7
    _key_down v[5]
    let v[6], 7
    _key_down v[6], 1, 0x20
    _get_setting v[7], 10
    _set_setting 3, 1
    _get_setting v[8], 3
    _get_os_version v[10], v[11], v[12], v[13]
    let v[0], 1
    end)");
  // A value the script never writes itself, so it can only still be there if reading setting 10
  // left the cell alone.
  l.run.engine->m.vars.Set(7, 99);
  l.Run();
  ASSERT_EQ(l.run.cell(0), 1);
  EXPECT_EQ(l.run.cell(1), 0);
  EXPECT_EQ(l.run.cell(2), 0) << "held already: released first and taken anew";
  EXPECT_EQ(l.run.cell(3), 1);
  EXPECT_EQ(l.run.cell(4), 0);
  EXPECT_EQ(l.run.cell(5), 0) << "no key operands";
  EXPECT_EQ(l.run.cell(6), 0);
  EXPECT_EQ(l.run.cell(7), 99) << "an unknown setting leaves res";
  EXPECT_EQ(l.run.cell(8), 1);
  // Major 4 and minor 10, the version numbers Windows 98 reports.
  EXPECT_EQ(l.run.cell(10), 4);
  EXPECT_EQ(l.run.cell(11), 10);
  const fs::path locks = l.data.path() / "locks";
  // Counted before ShutDown, while the mutex is still held; its lock file is deleted there.
  EXPECT_EQ(std::distance(fs::directory_iterator(locks), {}), 1) << "the held one only: probes create nothing";
  l.run.engine->ShutDown();
  EXPECT_TRUE(fs::is_empty(locks)) << "released at the end, its file removed";
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

TEST(SystemStatusLibTest, PositionsWheelClickSkipAndUnknownSubcommands) {
  // The restore jumps back while v[1] is 1 and then 2, and the third pass falls through, so v[1]
  // ends at 3. The raw .bytes line is an unknown subcommand: it brings up a box, yet the let after
  // it still runs.
  Layout l(R"(
    let v[1], 0
    _save_position v[10]
    let v[1], v[1] + 1
    if v[1] < 3
      _restore_position v[10]
    endif
    _wheel_get_present v[2]
    _wheel_on
    _wheel_get_on v[3]
    _wheel_init
    _wheel_set_table1 0, 0x100, 1, 2
    _wheel_set_table2 9, 0x100, 1, 2
    _wheel_on
    _wheel_get_on v[4]
    _set_click_skip 1
    _set_click_skip_delay 300
    _set_app_active 0
    _get_app_active v[5]
    .bytes 0xE6, 0x00, 0x05, 0x00, 0x63
    let v[0], 1
    end)");
  l.Run();
  ASSERT_EQ(l.run.cell(0), 1);
  EXPECT_EQ(l.run.cell(1), 3);
  EXPECT_EQ(l.run.cell(2), 0);
  // The same _wheel_on has no effect before _wheel_init and works after it, as v[4] shows.
  EXPECT_EQ(l.run.cell(3), 0) << "no wheel before _wheel_init";
  EXPECT_EQ(l.run.cell(4), 1);
  EXPECT_EQ(l.run.cell(5), 0);
  Engine& e = *l.run.engine;
  EXPECT_TRUE(e.input().wheelMapOn);
  // Checks the engine's own state rather than cells: the first table call must have filled entry 0
  // with its message and its last operand.
  EXPECT_EQ(e.input().wheelMap[0][0].message, 0x100);
  EXPECT_EQ(e.input().wheelMap[0][0].second, 2);
  EXPECT_EQ(e.input().activeFlag, 0);
  EXPECT_EQ(e.text().message.clickSkip, 1);
  EXPECT_EQ(e.text().message.clickSkipDelay, 300);
  ASSERT_FALSE(l.run.boxes().empty());
  EXPECT_NE(l.run.boxes().back().find("system/mouse lib:未定義命令です"), std::string::npos);
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// Consent is asked while the script runs, but the opener starts only in ShutDown. The check for
// the missing file therefore has to come before that call, and the wait after it.
TEST(ProgramStartTest, ExitAndRunOpensWhenTheEngineHasEnded) {
  TempDir tools;
  Layout l("_exit_and_run \"https://example.org/a\", \"\"\nlet v[0], 1\nend\n");
  l.run.engine->system().opener = RecordingOpener(tools).string();
  l.Run();
  EXPECT_EQ(l.run.cell(0), 0) << "the game ended";
  EXPECT_FALSE(l.run.stoppedByError());
  EXPECT_FALSE(fs::exists(tools.path() / "opened"));
  l.run.engine->ShutDown();
  const fs::path opened = tools.path() / "opened";
  for (int i = 0; i < 200 && test::Slurp(opened).empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(test::Slurp(opened), "https://example.org/a\n");
  ASSERT_FALSE(l.run.boxes().empty());
  EXPECT_NE(l.run.boxes().front().find("https://example.org/a"), std::string::npos);
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

TEST(DriveInstructionsTest, TheInstallFolderIsTheRootOfC) {
  Layout l(R"(
    _copy_file "C:\\Program Files\\Game\\mine.txt", "c:\\program files\\game\\SAVE\\copy.txt"
    _exist_path v[1], "C:\\SAVE\\copy.txt"
    _set_current_dir "C:\\Program Files\\Game\\SAVE"
    _get_current_dir 1, 0, 5
    let v[0], 1
    end)");
  // Set after the start and before the first pass. From then on the install prefix is dropped
  // whatever its case, so c:\program files\game\SAVE\copy.txt lands in SAVE below the writable
  // root.
  l.run.engine->system().drives.installFolderCp932 = "C:\\Program Files\\Game\\";
  // Write makes the folder if it is missing and remove_all takes it away, so the script begins
  // with no writable root at all.
  l.data.Write("unused", "");
  fs::remove_all(l.data.path());
  l.Run();
  ASSERT_EQ(l.run.cell(0), 1);
  EXPECT_EQ(test::Slurp(l.data.path() / "SAVE" / "copy.txt"), "MINE") << "the writable root made on the first write";
  EXPECT_EQ(l.run.cell(1), 1);
  // The folder is C:\SAVE, and a size of 5 leaves four characters and the NUL.
  EXPECT_EQ(l.Str(1), "C:\\S") << "cut to the size given, NUL included";
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// Setting 7 chooses between two buffer flags: any non-zero write reads back as 1.
TEST(SystemStatusLibTest, SettingSevenIsAChoiceOfTwo) {
  // 5 and -1 both read back as 1, and 0 as 0. Setting 9 gets the same 5 for contrast and keeps it.
  Layout l(R"(
    _set_setting 7, 5
    _get_setting v[1], 7
    _set_setting 7, -1
    _get_setting v[2], 7
    _set_setting 7, 0
    _get_setting v[3], 7
    _set_setting 9, 5
    _get_setting v[4], 9
    let v[0], 1
    end)");
  l.Run();
  ASSERT_EQ(l.run.cell(0), 1);
  EXPECT_EQ(l.run.cell(1), 1);
  EXPECT_EQ(l.run.cell(2), 1);
  EXPECT_EQ(l.run.cell(3), 0);
  EXPECT_EQ(l.run.cell(4), 5) << "other settings read back as written";
}

// The shell keeps the group last created: an item added by a later command goes there.
TEST(DriveInstructionsTest, TheProgramManagerKeepsItsGroupBetweenCommands) {
  // The second command names no group, so Play.lnk can only reach the Game folder if the first
  // command's group is remembered.
  Layout l(R"(
    _program_manager "[CreateGroup(Game)]"
    _program_manager "[AddItem(C:\\GAME.EXE,Play)]"
    let v[0], 1
    end)");
  l.Run();
  ASSERT_EQ(l.run.cell(0), 1);
  EXPECT_TRUE(fs::exists(l.data.path() / "WINDOWS" / "Start Menu" / "Programs" / "Game" / "Play.lnk"));
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// The game folder is never changed: deleting, overwriting and renaming what it shipped
// act on the writable root laid over it, and every way the game looks at its files sees
// the same. Removing the writable root gives the game back as it shipped.
TEST(OverlayTest, TheGameSeesItsChangesAndTheGameFolderStaysAsShipped) {
  // GFILE.TXT is deleted, written again and deleted once more, with each way of looking it up
  // tried in between. Operations with a result operand store 0 for success and 1 for failure and
  // let the script go on.
  Layout l(R"(
    _delete_file "GFILE.TXT"
    _exist_file v[1], "GFILE.TXT"
    _exist_path v[2], "C:\\GFILE.TXT"
    _exist_path v[3], "C:\\G*.TXT"
    _find_first_file v[4], "*.TXT"
    _get_find_name 1, 0
    let v[20], 0x41414141
    _save_reg v[20], 1, "GAME.CFG"
    _load_reg v[5], "GAME.CFG"
    _rename_file v[6], "SHIPPED\\a.dat", "SHIPPED\\moved.dat"
    _exist_file v[7], "SHIPPED\\a.dat"
    _load_reg v[8], "SHIPPED\\moved.dat"
    _copy_file "GFILE.TXT", "C:\\again.txt", v[9]
    _exist_file v[10], "C:\\GFILE.TXT"
    _save_reg v[20], 1, "GFILE.TXT"
    _exist_file v[11], "GFILE.TXT"
    _delete_file "GFILE.TXT"
    _exist_file v[12], "GFILE.TXT"
    _set_file_time 2001, 2, 0, 3, 4, 5, 6, 0, "OTHER.TXT"
    _get_file_time v[13], v[14], v[15], v[16], v[17], v[18], v[19], v[21], "OTHER.TXT"
    let v[0], 1
    end)");
  l.run.dir->Write("GFILE.TXT", "shipped");
  l.run.dir->Write("GAME.CFG", "BBBB");
  l.run.dir->Write("OTHER.TXT", "o");
  // What shipped is what the game folder holds at the first start.
  fs::remove(l.data.path() / ".m32vn-shipped");
  // The engine has already started once without the three files just written. Dropping its record
  // and opening the overlay again makes them count as shipped.
  l.run.engine->files().overlay.Open(l.game(), l.data.path());
  // The snapshot holds contents, modes and write times, so even setting the time of OTHER.TXT in
  // the game folder would show up.
  const auto shipped = Snapshot(l.game());
  l.Run();
  ASSERT_EQ(l.run.cell(0), 1) << (l.run.boxes().empty() ? "" : l.run.boxes().back());
  EXPECT_EQ(l.run.cell(1), 0) << "deleted: gone for the game";
  EXPECT_EQ(l.run.cell(2), 0);
  EXPECT_EQ(l.run.cell(3), 0) << "not even by a pattern";
  EXPECT_EQ(l.run.cell(4), 1);
  EXPECT_EQ(l.Str(1), "mine.txt") << "the listing skips it (and the engine's own files)";
  // The shipped GAME.CFG holds BBBB, which would read as 0x42424242.
  EXPECT_EQ(l.run.cell(5), 0x41414141) << "an overwrite reads back";
  EXPECT_EQ(l.run.cell(6), 0);
  EXPECT_EQ(l.run.cell(7), 0) << "renamed away";
  // The file is one byte long, so only the low byte of the cell is compared.
  EXPECT_EQ(l.run.cell(8) & 0xFF, 'A');
  EXPECT_EQ(l.run.cell(9), 1) << "a deleted file cannot be copied";
  EXPECT_EQ(l.run.cell(10), 0);
  EXPECT_EQ(l.run.cell(11), 1) << "written again, it is back";
  EXPECT_EQ(l.run.cell(12), 0) << "and deleted again";
  EXPECT_EQ(l.run.cell(13), 2001) << "a time set reads back";
  EXPECT_EQ(Snapshot(l.game()), shipped) << "the game folder is never written";
  EXPECT_NE(Slurp(l.data.path() / ".m32vn-shipped").find("GFILE.TXT\n"), std::string::npos);
  // The player takes the writable root away: the game as it shipped.
  l.run.engine->ShutDown();
  // With the writable root gone, so are the notes of what was deleted and renamed. Opening the
  // overlay on the missing folder must show GFILE.TXT and a.dat again, and no moved.dat.
  fs::remove_all(l.data.path());
  FileLayer& files = l.run.engine->files();
  files.overlay.Open(l.game(), l.data.path());
  EXPECT_TRUE(files.ExistLooseFile("GFILE.TXT"));
  EXPECT_TRUE(files.ExistLooseFile("SHIPPED\\a.dat"));
  EXPECT_FALSE(files.ExistLooseFile("SHIPPED\\moved.dat"));
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// Only documents open, decided by their content with a name that says the same:
// programs, scripts and desktop entries never reach the opener, whatever they are
// called; the box says what type opens.
TEST(ProgramStartTest, OnlyDocumentsByTheirContentOpen) {
  // The length is given because the bytes contain NULs: without it the string would end after the
  // first 8 of its 16 bytes.
  const std::string png("\x89PNG\r\n\x1A\n\0\0\0\rIHDR", 16);
  // Name and content have to agree. PNG bytes open as pic.png but not as pic.txt, a shell script
  // is refused even as evil.txt, and plain words under an unknown ending are refused too. Text
  // with bytes above 0x7F still counts as text.
  struct Case {
    const char* name;
    std::string bytes;
    const char* type;  // nullptr: refused
  } cases[] = {
      {"README.TXT", "read me\r\n\x82\xA0", "text/plain"},
      {"manual.html", "\n<!DOCTYPE html><p>hi", "text/html"},
      {"pic.png", png, "image/png"},
      {"doc.pdf", "%PDF-1.4\n", "application/pdf"},
      {"evil.sh", "#!/bin/sh\nrm -rf ~\n", nullptr},
      {"evil.txt", "#!/bin/sh\nrm -rf ~\n", nullptr},
      {"evil.desktop", "[Desktop Entry]\nExec=sh -c x\n", nullptr},
      {"notes.txt", "[Desktop Entry]\nType=Application\nExec=x\n", nullptr},
      {"elf.png",
       std::string("\x7F"
                   "ELF\x02\x01\x01",
                   7),
       nullptr},
      {"pic.txt", png, nullptr},
      {"page.txt", "<html><body>", nullptr},
      {"data.bin", "plain words", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir tools;
    Layout l(std::string("_shell_execute \"open\", \"") + c.name + "\", 1\nlet v[0], 1\nend\n");
    l.run.dir->Write(c.name, c.bytes);
    l.run.engine->system().opener = RecordingOpener(tools).string();
    l.Run();
    // True for refused files as well: _shell_execute does not stop the script, whereas
    // _create_process does for a program.
    EXPECT_EQ(l.run.cell(0), 1);
    const fs::path opened = tools.path() / "opened";
    if (c.type == nullptr) {
      // The refusal comes before any question, so the player is never asked about a file that
      // would not open anyway.
      EXPECT_TRUE(l.run.boxes().empty()) << "nothing offered to open";
      EXPECT_FALSE(fs::exists(opened));
      continue;
    }
    ASSERT_EQ(l.run.boxes().size(), 1u);
    // The type stands in brackets in the question, for instance (image/png).
    EXPECT_NE(l.run.boxes()[0].find(std::string("(") + c.type + ")"), std::string::npos) << l.run.boxes()[0];
    for (int i = 0; i < 200 && Slurp(opened).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(Slurp(opened), (l.game() / c.name).string() + "\n");
  }
}

}  // namespace
}  // namespace m32vn

namespace m32vn {
namespace {

// Consent holds: answered No (--boxes cancel), nothing is started by any of the three
// ways a game starts things, and self-removal removes nothing.
TEST(ProgramStartTest, NothingStartsOrGoesWithoutThePlayersYes) {
  // One line for each way to start something, and the removal. The copy before it leaves saved.txt
  // in the writable root, so a removal that went ahead would have something to delete.
  for (const char* line :
       {"_create_process \"https://example.org/\", \"\"", "_shell_execute \"open\", \"README.TXT\", 1",
        "_exit_and_run \"README.TXT\", \"\"", "_uninstall_self"}) {
    SCOPED_TRACE(line);
    TempDir tools;
    Layout l(std::string("_copy_file \"mine.txt\", \"C:\\\\saved.txt\"\n") + line + "\nend\n", BoxPolicy::Cancel);
    l.run.dir->Write("README.TXT", "read me");
    l.run.engine->system().opener = RecordingOpener(tools).string();
    l.Run();
    // Answering No is not an error, so the script runs on to its end.
    EXPECT_FALSE(l.run.stoppedByError());
    ASSERT_EQ(l.run.boxes().size(), 1u) << "the player was asked";
    // _exit_and_run and _uninstall_self act at shutdown, so the checks for a started opener and a
    // lost file mean something only after this call.
    l.run.engine->ShutDown();
    EXPECT_FALSE(fs::exists(tools.path() / "opened"));
    EXPECT_EQ(Slurp(l.data.path() / "saved.txt"), "MINE");
  }
}

}  // namespace
}  // namespace m32vn
