// The file layer: search order, loose files over members, the current file, writes
// kept inside the writable location, archives in slots, the disc prompt and every
// Retry/Cancel message.
#include "formats/file_layer.h"
#include "archive/archive.h"
#include "shell/assembly.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fstream>

#include "base/cp932.h"
#include "formats/lzss.h"
#include "machine/engine.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::TempDir;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }
std::string S(std::span<const uint8_t> b) { return std::string(b.begin(), b.end()); }

// Nothing stored past the first `used` bytes.
bool Untouched(const Bytes& dest, size_t used) {
  // Callers fill the destination with '#' before the load, so a changed byte past the loaded count
  // shows up as an overrun. The check needs used to be no larger than the destination.
  return std::all_of(dest.begin() + static_cast<ptrdiff_t>(used), dest.end(), [](uint8_t b) { return b == '#'; });
}

// A file that cannot be opened reads as an empty string, so tests that care about absence ask
// fs::exists instead.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Headless boxes, with a hook that may answer (and act) in the user's place.
Archive& ArchiveOf(Engine& e) {
  // Subsystems are held by base pointer, so the archive is found by its dynamic type. An engine
  // assembled without one throws here instead of handing back a bad reference.
  for (const auto& s : e.subsystems())
    if (auto* a = dynamic_cast<Archive*>(s.get())) return *a;
  throw std::logic_error("no archive");
}

// Lets a test act between a message box and its answer, which is how the Retry cases put a file in
// place while the box is up.
class TestPlatform : public HeadlessPlatform {
 public:
  // Returning nullopt, or leaving the hook unset, keeps the headless answer.
  std::function<std::optional<BoxResult>(const BoxRequest&)> answer;
  BoxResult ShowBox(const BoxRequest& box) override {
    // The base call comes first and unconditionally, because it records the text that boxes()
    // returns. A box answered by the hook is therefore still counted.
    BoxResult r = HeadlessPlatform::ShowBox(box);
    if (answer)
      if (auto a = answer(box)) return *a;
    return r;
  }
};

// Several tests depend on these sizes and this order: 11, 11 and 10 bytes stored back to back put
// the members at offsets 0, 11 and 22 of the data file, which ends at 32.
std::vector<PkvMemberSource> Members() {
  return {{"INIT.SO4", B("member init"), PKVTag{kAttrArchive, 0x5864, 0x6BC5}},
          {"DATA.BIN", B("member data"), PKVTag{}},
          {"0123.TXT", B("0123456789"), PKVTag{}}};
}

class FileLayerTest : public ::testing::Test {
 protected:
  // The root is a fresh temporary folder, and the script name is set by hand because no script is
  // run in this engine. That name is the one in parentheses at the end of each message, see Box().
  FileLayerTest() : owned(AssembleEngine(platform, Configuration::Defaults())), engine(*owned) {
    platform.SetBoxEcho([](const std::string&) {});
    engine.m.scriptFileName = "INIT.SO4";
    files().paths().SetRoot(game.path());
  }

  FileLayer& files() { return engine.files(); }
  const std::vector<std::string>& boxes() { return platform.boxes(); }
  // Builds the whole recorded text, so a comparison also checks the title and the script name set
  // in the constructor.
  static std::string Box(const std::string& text) { return "m32vn: " + text + " (INIT.SO4)"; }

  // The three-file archive of Members() in a folder, by the names G.DAT, G.LST, G.TAG.
  static void WriteSplit(const TempDir& d, const std::string& base = "G") {
    SplitArchive s = BuildSplitArchive(Members());
    d.Write(base + ".DAT", s.data);
    d.Write(base + ".LST", s.directory);
    d.Write(base + ".TAG", s.tags);
  }
  // Each call writes the same three files into arc again, so several slots can hold equal
  // archives. The ASSERT leaves only this helper, not the test that called it.
  void OpenMembersIntoSlot(int slot) {
    WriteSplit(arc);
    PkvStatus st;
    files().slots().Set(slot,
                        PkvArchive::OpenSplit(arc.path() / "G.DAT", arc.path() / "G.LST", arc.path() / "G.TAG", &st));
    ASSERT_EQ(st, PkvStatus::Ok);
  }
  // The whole named file through the current file; "<none>" when it cannot be opened.
  std::string ReadThrough(std::string_view name) {
    // The buffer gets exactly the size reported by the open, and no count is asked for, so the
    // read must fill it completely. A failed open also adds a box, which callers have to include
    // in their box counts.
    auto size = files().OpenReadFile(name);
    if (!size) return "<none>";
    Bytes buf(*size);
    EXPECT_TRUE(files().ReadOpenFile(buf));
    files().CloseOpenFile();
    return S(buf);
  }

  // Declaration order matters: the engine is assembled with a reference to platform, so platform
  // must be built before owned and destroyed after it. The folders likewise outlive the engine.
  TestPlatform platform;
  TempDir game, arc;
  std::unique_ptr<Engine> owned;
  Engine& engine;
};

// ---- lookup ------------------------------------------------------------------------

TEST_F(FileLayerTest, LooseFilesBeatMembersInSearchOrder) {
  TempDir disc, install, program;
  OpenMembersIntoSlot(7);
  files().discFolder = disc.path();
  files().installFolder = install.path();
  files().programFolder = program.path();
  // Highest priority first. The loop below runs backwards, so each new copy has to win over all
  // copies written before it: first only game has one, then program is added, then install, then
  // disc.
  const TempDir* where[] = {&disc, &install, &program, &game};
  const char* label[] = {"disc", "install", "program", "game"};
  // Loose copies from folder k on: folder k wins; none at all: the member.
  for (int k = 3; k >= 0; --k) {
    where[k]->Write("data.bin", std::string("loose ") + label[k]);  // another letter case
    EXPECT_EQ(ReadThrough("DATA.BIN"), std::string("loose ") + label[k]);
  }
  for (const TempDir* d : where) fs::remove(d->path() / "data.bin");
  EXPECT_EQ(ReadThrough("Data.Bin"), "member data");
  // Slots are reported one higher than their index, so slot 7 would read as 8, and 0 means that no
  // member is current.
  EXPECT_EQ(files().currentSlot(), 0);  // closed again
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FileLayerTest, NamesWithAFolderPartSkipTheSearchFoldersAndNeverMatchMembers) {
  TempDir install;
  OpenMembersIntoSlot(7);
  files().installFolder = install.path();
  install.Write("SUB/X.DAT", "in install");
  // The same relative path exists under the install folder, yet it is not found, because a name
  // with a folder part is resolved from the game root only.
  EXPECT_EQ(ReadThrough("SUB\\X.DAT"), "<none>");
  game.Write("sub/x.dat", "in game");
  EXPECT_EQ(ReadThrough("SUB\\X.DAT"), "in game");
  EXPECT_EQ(ReadThrough(".\\DATA.BIN"), "<none>");  // not the member
  EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(FileLayerTest, OpenFailureIsReportedAndRetryLooksAgain) {
  // The headless answer to the box ends the attempt, so exactly one message appears and no file
  // becomes current.
  EXPECT_FALSE(files().OpenReadFile("NOPE.DAT"));
  ASSERT_EQ(boxes().size(), 1u);
  EXPECT_EQ(boxes()[0], Box("NOPE.DAT が open できません"));
  EXPECT_FALSE(files().hasCurrent());

  // The player puts the file in place (in another letter case) and presses Retry: the
  // folder listing from the first try must not hide it.
  platform.answer = [&](const BoxRequest&) -> std::optional<BoxResult> {
    // The file is written before Retry is returned, so the second lookup runs with it on disk. The
    // total of two boxes below is one for NOPE.DAT and one for the first try at LATE.DAT.
    game.Write("late.dat", "arrived");
    return BoxResult::Retry;
  };
  EXPECT_EQ(ReadThrough("LATE.DAT"), "arrived");
  EXPECT_EQ(boxes().size(), 2u);
}

TEST_F(FileLayerTest, FolderListingsAreCachedAndRefreshed) {
  for (int i = 0; i < 20; ++i) game.Write("FILE" + std::to_string(i) + ".DAT", "x");
  // Folder times as they are after a while: the listing can be trusted for misses.
  fs::last_write_time(game.path(), fs::file_time_type::clock::now() - std::chrono::hours(1));
  HostPaths& p = files().paths();
  // The counter is compared as a difference, since listings may have been read before this point.
  const uint64_t before = p.listingsRead();
  for (int round = 0; round < 5; ++round)
    for (int i = 0; i < 20; ++i) EXPECT_TRUE(p.Find("file" + std::to_string(i) + ".dat"));
  EXPECT_FALSE(p.Find("missing.dat"));
  // A hundred hits and one miss cost a single listing. The miss does not list again because the
  // folder time was set an hour back, which makes the cached listing good enough to deny a name.
  EXPECT_EQ(p.listingsRead() - before, 1u);
  // Someone else adds a file: the folder changed, so the miss lists it again.
  game.Write("NEW.DAT", "x");
  EXPECT_TRUE(p.Find("new.dat"));
  EXPECT_EQ(p.listingsRead() - before, 2u);
  // The engine's own writes drop the listing.
  ASSERT_TRUE(files().SaveFileData("MINE.DAT", B("m")));
  // Taken after the save, so any listing the save itself needed is left out and the one extra
  // listing belongs to the Find below.
  const uint64_t afterSave = p.listingsRead();
  EXPECT_TRUE(p.Find("mine.dat"));
  EXPECT_EQ(p.listingsRead(), afterSave + 1);
}

TEST_F(FileLayerTest, ExistenceQueries) {
  OpenMembersIntoSlot(3);
  game.Write("LOOSE.DAT", "x");
  struct Case {
    const char* name;
    bool any, loose, member;
  };
  const Case cases[] = {
      {"loose.dat", true, true, false},
      {"data.bin", true, false, true},
      {"none.dat", false, false, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(files().ExistFile(c.name), c.any) << c.name;
    EXPECT_EQ(files().ExistLooseFile(c.name), c.loose) << c.name;
    EXPECT_EQ(files().ExistPKVMember(c.name), c.member) << c.name;
  }
  // INIT.SO4 takes the first 11 bytes, so DATA.BIN starts at 11 and happens to be 11 bytes long as
  // well. Offsets count from the start of the data file.
  EXPECT_EQ(files().GetPKVMemberOffset("DATA.BIN"), 11);
  EXPECT_EQ(files().GetPKVMemberSize("DATA.BIN"), 11);
  // A loose file is no member, so the member query gives -1 although the file exists.
  EXPECT_EQ(files().GetPKVMemberOffset("LOOSE.DAT"), -1);
  EXPECT_TRUE(boxes().empty());
}

// ---- the current file --------------------------------------------------------------

TEST_F(FileLayerTest, ReadFailuresAreReportedAndCancelClosesOnlyLooseFiles) {
  game.Write("T.DAT", "0123456789");
  ASSERT_EQ(files().OpenReadFile("T.DAT"), 10u);
  // The size of 10 was taken at the open, so the full read below now finds only 4 bytes.
  fs::resize_file(game.path() / "T.DAT", 4);  // the file shrinks under the reader
  Bytes buf(10);
  EXPECT_FALSE(files().ReadOpenFile(buf));
  EXPECT_EQ(boxes().back(), Box("T.DAT が読み込めません"));
  // Cancelling a failed read closes a loose file. A member behaves differently, as the end of this
  // test shows.
  EXPECT_FALSE(files().hasCurrent());

  // Counting callers take a short read as it comes.
  ASSERT_EQ(files().OpenReadFile("T.DAT"), 4u);
  // A value no read here can produce, so the 4 below must have been stored by the call.
  size_t got = 99;
  // Passing a count pointer turns a short read into a success; without it the same shortage is a
  // failure with a box.
  EXPECT_TRUE(files().ReadOpenFile(buf, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(S(std::span(buf).first(4)), "0123");

  // A member is read only to its own end; asking for more is a short read.
  OpenMembersIntoSlot(7);
  ASSERT_EQ(files().OpenReadFile("DATA.BIN"), 11u);
  Bytes big(100);
  // In the data file the ten bytes of 0123.TXT follow DATA.BIN directly, so a read not bounded by
  // the member would return 21 bytes instead of 11.
  EXPECT_TRUE(files().ReadOpenFile(big, &got));
  EXPECT_EQ(got, 11u);
  EXPECT_EQ(S(std::span(big).first(11)), "member data");
  // At the end of the member a counted read still succeeds, with zero bytes.
  EXPECT_TRUE(files().ReadOpenFile(big, &got));
  EXPECT_EQ(got, 0u);
  size_t shown = boxes().size();
  EXPECT_FALSE(files().ReadOpenFile(big));  // all or nothing
  EXPECT_EQ(boxes().size(), shown + 1);
  EXPECT_EQ(boxes().back(), Box("DATA.BIN が読み込めません"));
  EXPECT_TRUE(files().hasCurrent());  // a member stays current until closed
  EXPECT_EQ(files().currentSlot(), 8);
  files().CloseOpenFile();
  EXPECT_FALSE(files().hasCurrent());
}

TEST_F(FileLayerTest, SeeksStayInsideMembers) {
  OpenMembersIntoSlot(7);
  ASSERT_EQ(files().OpenReadFile("0123.TXT"), 10u);
  // Positions in a member are offsets in the data file: 11 + 11 = 22 for 0123.TXT, whose valid
  // range is 22 to 32 inclusive.
  const int64_t start = 22;  // after the first two members
  struct Case {
    int64_t distance;
    SeekOrigin origin;
    int64_t result;
  };
  // The cases share one open member, so order matters. The position goes 22, 25, 22, stays at 22
  // when -1 would leave the member, goes to 32 at the end, stays there for the next two refusals,
  // then goes to 26. The last refusal leaves it at 26.
  const Case cases[] = {
      {3, SeekOrigin::Current, start + 3},       {-3, SeekOrigin::Current, start}, {-1, SeekOrigin::Current, -1},
      {0, SeekOrigin::End, start + 10},          {1, SeekOrigin::End, -1},         {0, SeekOrigin::Begin, -1},
      {start + 4, SeekOrigin::Begin, start + 4}, {-100, SeekOrigin::Current, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(files().SeekOpenFile(c.distance, c.origin), c.result) << c.distance;
  uint8_t two[2];
  ASSERT_TRUE(files().ReadOpenFile(two));
  // Position 26 is four bytes into the member, so the failed seek by -100 before this read did not
  // move it.
  EXPECT_EQ(S(two), "45");

  game.Write("L.DAT", "abcdef");
  ASSERT_TRUE(files().OpenReadFile("L.DAT"));
  // For a loose file positions count from its own start, so the end of six bytes is 6, and -7 from
  // the end would be -1, which is refused.
  EXPECT_EQ(files().SeekOpenFile(0, SeekOrigin::End), 6);
  EXPECT_EQ(files().SeekOpenFile(-7, SeekOrigin::End), -1);
  EXPECT_EQ(files().SeekOpenFile(2, SeekOrigin::Begin), 2);
  ASSERT_TRUE(files().ReadOpenFile(two));
  EXPECT_EQ(S(two), "cd");
  files().CloseOpenFile();
  // With no current file every seek fails, even one to 0.
  EXPECT_EQ(files().SeekOpenFile(0, SeekOrigin::Begin), -1);
}

TEST_F(FileLayerTest, LoadFileDataSkipsLimitsAndNeverOverrunsItsDestination) {
  OpenMembersIntoSlot(7);
  game.Write("LOOSE.TXT", "0123456789");
  struct Case {
    uint32_t skip, limit;
    size_t room;
    const char* expect;  // nullptr: the load fails
  };
  // A limit of 0 means no limit, and one beyond the end, such as 20, is cut to what is there.
  // Skipping all 10 bytes succeeds with nothing loaded, while skipping 11 fails. A small room cuts
  // the result without an error: skip 5 with room 2 gives "56".
  const Case cases[] = {
      {0, 0, 64, "0123456789"}, {3, 0, 64, "3456789"}, {3, 4, 64, "3456"}, {0, 20, 64, "0123456789"},
      {10, 0, 64, ""},          {0, 0, 4, "0123"},     {5, 0, 2, "56"},    {11, 0, 64, nullptr},
  };
  // The loose file and the member hold the same ten bytes, so both paths must give the same
  // results for each case.
  for (const char* name : {"LOOSE.TXT", "0123.TXT"}) {
    for (const Case& c : cases) {
      Bytes dest(c.room, '#');
      size_t loaded = 0;
      size_t shown = boxes().size();
      bool ok = files().LoadFileData(name, dest, c.skip, c.limit, &loaded);
      EXPECT_EQ(ok, c.expect != nullptr) << name << " skip " << c.skip;
      EXPECT_FALSE(files().hasCurrent());
      if (c.expect == nullptr) {
        ASSERT_EQ(boxes().size(), shown + 1);
        // A skip past the end is reported with the open message, not the read one.
        EXPECT_EQ(boxes().back(), Box(std::string(name) + " が open できません"));
        continue;
      }
      EXPECT_EQ(S(std::span(dest).first(loaded)), c.expect) << name << " skip " << c.skip;
      EXPECT_TRUE(Untouched(dest, loaded));
    }
  }
}

TEST_F(FileLayerTest, LoadMarkedFileAppliesSkipAndLimitToTheUnpackedBody) {
  const std::string text = "The quick brown fox jumps over the lazy dog, the quick brown fox again.";
  Bytes packed(text.size() * 2 + 64);
  // The argument is evaluated before resize runs, so the encoder sees the full buffer, and the
  // vector then shrinks to the packed length it returned.
  packed.resize(LzssEncode(B(text), packed));
  ASSERT_GT(packed.size(), 0u);
  game.Write("RAW.SAV", MakeMarkedFile(B(text), 0));
  game.Write("PACKED.SAV", MakeMarkedFile(packed, 1));
  struct Case {
    uint32_t skip, limit;
    size_t room;
  };
  // Skip and limit count unpacked bytes: {4, 9, 200} gives "quick bro" from both files, and {20,
  // 0, 5} gives "jumps". The last case skips the whole text and must load nothing without failing.
  const Case cases[] = {{0, 0, 200},
                        {4, 0, 200},
                        {4, 9, 200},
                        {0, 9, 200},
                        {0, 0, 10},
                        {20, 0, 5},
                        {static_cast<uint32_t>(text.size()), 0, 200}};
  for (const char* name : {"RAW.SAV", "PACKED.SAV"}) {
    for (const Case& c : cases) {
      Bytes dest(c.room, '#');
      size_t loaded = 0;
      ASSERT_TRUE(files().LoadMarkedFile(name, dest, c.skip, c.limit, &loaded)) << name;
      // Mirrors the loader's order: skip, then limit, then room. substr accepts a start equal to
      // the length but throws beyond it, so a larger skip cannot go in this table.
      std::string want = text.substr(c.skip, c.limit ? c.limit : std::string::npos).substr(0, c.room);
      EXPECT_EQ(S(std::span(dest).first(loaded)), want) << name << " skip " << c.skip << " limit " << c.limit;
      EXPECT_TRUE(Untouched(dest, loaded));
    }
  }
  EXPECT_TRUE(boxes().empty());

  // Not marked, or too short: refused without a word.
  game.Write("PLAIN.SAV", text);
  // The length is given because the leading zero byte would otherwise end the string at once.
  game.Write("TINY.SAV", std::string("\x00\xFF", 2));
  Bytes dest(200);
  EXPECT_FALSE(files().LoadMarkedFile("PLAIN.SAV", dest, 0, 0));
  EXPECT_FALSE(files().LoadMarkedFile("TINY.SAV", dest, 0, 0));
  EXPECT_TRUE(boxes().empty());
  // A packed body that claims far more than it holds, or is skipped past its end.
  Bytes lying = packed;
  lying[4] = lying[5] = lying[6] = 0x7F;
  game.Write("LYING.SAV", MakeMarkedFile(lying, 1));
  EXPECT_FALSE(files().LoadMarkedFile("LYING.SAV", dest, 0, 0));
  // A body that fails to unpack gives the read message, whereas a skip past the unpacked end below
  // gives the open message, as it does for LoadFileData.
  EXPECT_EQ(boxes().back(), Box("LYING.SAV が読み込めません"));
  EXPECT_FALSE(files().LoadMarkedFile("PACKED.SAV", dest, static_cast<uint32_t>(text.size() + 1), 0));
  EXPECT_EQ(boxes().back(), Box("PACKED.SAV が open できません"));
  EXPECT_FALSE(files().hasCurrent());
}

// ---- writing -----------------------------------------------------------------------

TEST_F(FileLayerTest, WritesGoToTheInstallFolderOrTheNameInsideTheWritableLocation) {
  fs::create_directories(game.path() / "inst");
  fs::create_directories(game.path() / "Sub");
  game.Write("save02.dat", "old");
  ASSERT_TRUE(files().SaveFileData("SAVE01.DAT", B("one")));
  ASSERT_TRUE(files().SaveFileData("SAVE02.DAT", B("two")));  // the existing file, whatever its case
  EXPECT_EQ(Slurp(game.path() / "SAVE01.DAT"), "one");
  EXPECT_EQ(Slurp(game.path() / "save02.dat"), "two");
  // Makes sure the save replaced the lower-case file and did not put a second one beside it.
  EXPECT_FALSE(fs::exists(game.path() / "SAVE02.DAT"));

  files().installFolder = game.path() / "inst";
  ASSERT_TRUE(files().SaveFileData("X.DAT", B("x")));
  EXPECT_EQ(Slurp(game.path() / "inst" / "X.DAT"), "x");
  ASSERT_TRUE(files().SaveFileData("SUB\\Y.DAT", B("y")));  // a folder part: the name as it stands
  // The folder was created as Sub and named as SUB, so the existing spelling is used. The install
  // folder plays no part once the name has a folder of its own.
  EXPECT_EQ(Slurp(game.path() / "Sub" / "Y.DAT"), "y");
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FileLayerTest, WritesNeverLeaveTheWritableLocation) {
  // A host path, another drive (the disc is read only), a network name, ".." above the
  // root, a missing folder.
  const char* refused[] = {"..\\ESCAPE.DAT",  "SUB\\..\\..\\ESCAPE.DAT", "D:\\ESCAPE.DAT",     "\\\\host\\ESCAPE.DAT",
                           "/tmp/ESCAPE.DAT", "NOFOLDER\\ESCAPE.DAT",    "C:\\..\\ESCAPE.DAT", ""};
  for (const char* name : refused) {
    size_t shown = boxes().size();
    // The second argument chooses reporting. Each name is tried both ways, as the refusal must be
    // the same with or without a box.
    EXPECT_FALSE(files().CreateWriteFile(name, false)) << name;
    EXPECT_EQ(boxes().size(), shown) << name;
    EXPECT_FALSE(files().CreateWriteFile(name, true)) << name;
    ASSERT_EQ(boxes().size(), shown + 1) << name;
    EXPECT_EQ(boxes().back(), Box(std::string(name) + " が create できません"));
    EXPECT_FALSE(files().hasCurrent());
  }
  // This is where the ".." names would have landed if they had been followed out of the root.
  EXPECT_FALSE(fs::exists(game.path().parent_path() / "ESCAPE.DAT"));
  // The root of C: is the game's own: its names are written there, as every file
  // instruction takes them.
  ASSERT_TRUE(files().SaveFileData("C:\\ROOT.DAT", B("r"), false));
  ASSERT_TRUE(files().SaveFileData("\\ROOT2.DAT", B("r2"), false));
  EXPECT_EQ(Slurp(game.path() / "ROOT.DAT"), "r");
  EXPECT_EQ(Slurp(game.path() / "ROOT2.DAT"), "r2");
  // An install folder outside the game's own places is not written to either.
  TempDir elsewhere;
  files().installFolder = elsewhere.path();
  // A bare name would go to the install folder, and when that is refused the save fails instead of
  // falling back to the game folder, even though that one is writable.
  EXPECT_FALSE(files().SaveFileData("X.DAT", B("x"), false));
  EXPECT_TRUE(fs::is_empty(elsewhere.path()));
}

TEST_F(FileLayerTest, AWritableLocationOfItsOwnOverlaysTheGameFolder) {
  TempDir data;
  files().writableRoot = data.path() / "m32vn" / "GAME";  // made on demand
  // The folder exists only in the game folder. That is enough for a write to save\S1.DAT, and the
  // copy made under the writable root takes the spelling SAVE from here.
  fs::create_directories(game.path() / "SAVE");
  game.Write("BASE.DAT", "shipped");
  ASSERT_TRUE(files().SaveFileData("BASE.DAT", B("written")));
  ASSERT_TRUE(files().SaveFileData("save\\S1.DAT", B("slot 1")));
  EXPECT_EQ(Slurp(game.path() / "BASE.DAT"), "shipped");
  EXPECT_EQ(Slurp(files().writableRoot / "BASE.DAT"), "written");
  EXPECT_EQ(Slurp(files().writableRoot / "SAVE" / "S1.DAT"), "slot 1");
  // Both folders now hold BASE.DAT, and reading prefers the written copy over the shipped one.
  EXPECT_EQ(ReadThrough("base.dat"), "written");
  EXPECT_EQ(ReadThrough("SAVE\\s1.dat"), "slot 1");
  files().installFolder = game.path();
  ASSERT_TRUE(files().SaveFileData("I.DAT", B("i")));
  // An install folder equal to the game folder is carried over to the writable root, so the game
  // folder itself is not written.
  EXPECT_EQ(Slurp(files().writableRoot / "I.DAT"), "i");
  EXPECT_EQ(ReadThrough("I.DAT"), "i");
  // A folder missing from both the game and the writable root is not created on demand.
  EXPECT_FALSE(files().SaveFileData("NOTINGAME\\X.DAT", B("x"), false));
}

TEST_F(FileLayerTest, WriteFailuresAreReportedAndCancelClosesTheFile) {
  // A file size limit makes the host refuse writes past 4 bytes.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  // Only the soft limit is lowered, since an unprivileged process could not raise the hard one
  // again.
  small.rlim_cur = 4;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

  ASSERT_TRUE(files().CreateWriteFile("BIG.DAT"));
  size_t written = 0;
  EXPECT_FALSE(files().WriteOpenFile(B("0123456789"), &written, false));
  // The host takes the first 4 of the 10 bytes and refuses the rest, and the count tells the
  // caller so despite the failure.
  EXPECT_EQ(written, 4u);
  EXPECT_TRUE(files().hasCurrent());  // unreported: the file stays current
  EXPECT_TRUE(boxes().empty());
  EXPECT_FALSE(files().WriteOpenFile(B("more"), &written, true));
  EXPECT_EQ(boxes().back(), Box("BIG.DAT が書き込めません"));
  EXPECT_FALSE(files().hasCurrent());
  EXPECT_FALSE(files().SaveFileData("BIG2.DAT", B("0123456789")));
  EXPECT_EQ(boxes().back(), Box("BIG2.DAT が書き込めません"));

  // The limit and the handler apply to the whole process, so they are put back before the files
  // below and the later tests are written.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);
  // Reading a file opened for writing fails; writing a file opened for reading too.
  ASSERT_TRUE(files().CreateWriteFile("W.DAT"));
  uint8_t one[1];
  EXPECT_FALSE(files().ReadOpenFile(one));
  game.Write("R.DAT", "r");
  ASSERT_TRUE(files().OpenReadFile("R.DAT"));
  EXPECT_FALSE(files().WriteOpenFile(B("x"), nullptr, false));
}

// ---- archives ----------------------------------------------------------------------

TEST_F(FileLayerTest, ThreeFileArchivesOpenOrFailAsReportingSays) {
  WriteSplit(game);
  SplitArchive s = BuildSplitArchive(Members());
  // Each of the three copies is cut so that it no longer fits the other two files. They must be
  // refused with a message naming the cut file, even when reporting is off.
  game.Write("BAD.LST", Bytes(s.directory.begin(), s.directory.end() - 1));
  game.Write("TWO.TAG", Bytes(s.tags.begin(), s.tags.begin() + 32));
  game.Write("SHORT.DAT", Bytes(s.data.begin(), s.data.end() - 1));
  struct Case {
    const char *data, *dir, *tag;
    bool report, result;
    int entries;      // in slot 7 afterwards; -1 empty
    const char* box;  // the one box expected, or nullptr
  };
  // Reporting matters only for a missing directory or tag file: off, the call succeeds and leaves
  // the slot empty; on, it fails with a box. A missing data file fails with a box either way.
  const Case cases[] = {
      {"G.DAT", "G.LST", "G.TAG", true, true, 3, nullptr},
      {"g.dat", "g.lst", nullptr, false, true, 3, nullptr},
      {"G.DAT", "NO.LST", "G.TAG", false, true, -1, nullptr},
      {"G.DAT", "NO.LST", "G.TAG", true, false, -1, "NO.LST が open できません"},
      {"G.DAT", "G.LST", "NO.TAG", false, true, -1, nullptr},
      {"G.DAT", "G.LST", "NO.TAG", true, false, -1, "NO.TAG が open できません"},
      {"NO.DAT", "G.LST", "G.TAG", false, false, -1, "NO.DAT が open できません"},
      {"G.DAT", "BAD.LST", nullptr, false, false, -1, "BAD.LST が open できません"},
      {"G.DAT", "G.LST", "TWO.TAG", false, false, -1, "TWO.TAG が open できません"},
      {"SHORT.DAT", "G.LST", nullptr, false, false, -1, "SHORT.DAT が open できません"},
  };
  for (const Case& c : cases) {
    // The slot is filled before each case, so an expected -1 proves that the failed open emptied
    // it.
    files().slots().Set(7, PkvArchive::OpenSplit(game.path() / "G.DAT", game.path() / "G.LST", "", nullptr));
    size_t shown = boxes().size();
    // A string_view must not be made from a null pointer, so a case without a tag file is passed
    // as nullopt.
    std::optional<std::string_view> tag;
    if (c.tag) tag = c.tag;
    EXPECT_EQ(files().OpenPKVMulti(7, c.data, c.dir, tag, c.report), c.result) << c.data << " " << c.dir;
    const PkvArchive* a = files().slots().at(7);
    EXPECT_EQ(a ? static_cast<int>(a->entries().size()) : -1, c.entries) << c.data << " " << c.dir;
    if (c.box) {
      ASSERT_EQ(boxes().size(), shown + 1) << c.data << " " << c.dir;
      EXPECT_EQ(boxes().back(), Box(c.box));
    } else {
      EXPECT_EQ(boxes().size(), shown) << c.data << " " << c.dir;
    }
  }
  ASSERT_TRUE(files().OpenPKVMulti(7, "G.DAT", "G.LST", "G.TAG", true));
  EXPECT_TRUE(files().slots().at(7)->hasTags());
  EXPECT_EQ(files().slots().at(7)->dataPath(), game.path() / "G.DAT");
  EXPECT_EQ(ReadThrough("init.so4"), "member init");
  // Slot numbers outside the table change nothing.
  EXPECT_FALSE(files().OpenPKVMulti(16, "G.DAT", "G.LST", std::nullopt, true));
  EXPECT_FALSE(files().OpenPKVMulti(-1, "G.DAT", "G.LST", std::nullopt, true));
  EXPECT_FALSE(files().ClosePKVMulti(16));
  EXPECT_NE(files().slots().at(7), nullptr);
}

TEST_F(FileLayerTest, AppendedArchiveGoesToSlotSevenAndFailuresKeepOrEmptyIt) {
  const Bytes stub = B("MZ-program");
  Bytes exe = BuildAppendedArchive(stub, Members());
  game.Write("GAME.EXE", exe);
  game.Write("PLAIN.EXE", "MZ-no-archive-at-all-but-long-enough-for-a-trailer-to-be-looked-for-xxxxxxxx");
  Bytes damaged = exe;
  // Both altered bytes are addressed from the trailer, which is the last 64 bytes of the file.
  damaged[damaged.size() - 64 + 36] = 23;  // directory size 23
  game.Write("DAMAGED.EXE", damaged);
  Bytes flagged = exe;
  flagged[flagged.size() - 64 + 16] = 1;
  game.Write("FLAGGED.EXE", flagged);

  ASSERT_TRUE(files().InitPKVExe(game.path() / "GAME.EXE"));
  // Offsets count from the start of the program file, so the first member begins right after the
  // ten bytes of the stub.
  EXPECT_EQ(files().GetPKVMemberOffset("INIT.SO4"), static_cast<int64_t>(stub.size()));
  EXPECT_EQ(ReadThrough("DATA.BIN"), "member data");
  // None of these is accepted as an archive, and the one already in slot 7 survives. The damaged
  // file below also fails but empties the slot.
  for (const char* keeps : {"PLAIN.EXE", "FLAGGED.EXE", "NONE.EXE"}) {
    EXPECT_FALSE(files().InitPKVExe(game.path() / keeps)) << keeps;
    EXPECT_NE(files().slots().at(7), nullptr) << keeps;
  }
  // A member is left open on purpose, to see it closed when the slot is emptied.
  ASSERT_TRUE(files().OpenReadFile("DATA.BIN"));
  EXPECT_FALSE(files().InitPKVExe(game.path() / "DAMAGED.EXE"));
  EXPECT_EQ(files().slots().at(7), nullptr);
  EXPECT_FALSE(files().hasCurrent());  // the member went with its slot
  EXPECT_TRUE(boxes().empty());
}

TEST_F(FileLayerTest, ClosingASlotForgetsItsCurrentMember) {
  OpenMembersIntoSlot(4);
  OpenMembersIntoSlot(5);
  ASSERT_TRUE(files().OpenReadFile("DATA.BIN"));
  // Slots 4 and 5 hold the same names and the lower one is searched first. The 5 here is slot 4
  // plus one.
  EXPECT_EQ(files().currentSlot(), 5);
  auto hit = files().currentMember();
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->entry->name, "DATA.BIN");
  // This takes the plain index, so it closes slot 5, which does not hold the current member even
  // though currentSlot() says 5.
  ASSERT_TRUE(files().ClosePKVMulti(5));
  EXPECT_TRUE(files().hasCurrent());  // another slot's member stays
  ASSERT_TRUE(files().ClosePKVMulti(4));
  EXPECT_FALSE(files().hasCurrent());
  OpenMembersIntoSlot(0);
  files().ClosePKVAll();
  for (int s = 0; s < kPkvSlotCount; ++s) EXPECT_EQ(files().slots().at(s), nullptr);
}

TEST_F(FileLayerTest, MemberHandlesAreIndependentOfTheCurrentFile) {
  OpenMembersIntoSlot(7);
  game.Write("LOOSE.WAV", "loose wave");
  ASSERT_TRUE(files().OpenReadFile("0123.TXT"));
  uint8_t two[2];
  // Moves the current member on by two bytes, so a disturbed position could be noticed.
  ASSERT_TRUE(files().ReadOpenFile(two));

  auto member = files().OpenPKVMemberHandle("data.bin");
  ASSERT_TRUE(member);
  // Despite its name the call also opens loose files.
  auto loose = files().OpenPKVMemberHandle("LOOSE.WAV");
  ASSERT_TRUE(loose);
  files().ClosePKVAll();  // the handles keep working
  uint8_t buf[64];
  EXPECT_EQ(member->size(), 11u);
  // The buffer has room for 64 bytes, but the handle stops at the end of its member.
  EXPECT_EQ(member->Read(buf), 11);
  EXPECT_EQ(S(std::span(buf, 11)), "member data");
  EXPECT_EQ(loose->Read(buf), 10);
  EXPECT_EQ(S(std::span(buf, 10)), "loose wave");

  OpenMembersIntoSlot(7);
  ASSERT_TRUE(files().OpenReadFile("0123.TXT"));
  ASSERT_TRUE(files().ReadOpenFile(two));
  auto again = files().OpenPKVMemberHandle("INIT.SO4");
  ASSERT_TRUE(again);
  ASSERT_TRUE(files().ReadOpenFile(two));
  // The bytes after "01": opening another member of the same archive in between has not moved the
  // current file.
  EXPECT_EQ(S(two), "23");
  EXPECT_EQ(files().currentName(), "0123.TXT");
  EXPECT_FALSE(files().OpenPKVMemberHandle("NONE.WAV"));
  EXPECT_EQ(boxes().back(), Box("NONE.WAV が open できません"));
}

TEST_F(FileLayerTest, ScriptsLoadFromArchives) {
  auto run = test::StartScript(R"(
      let v[1], 1
      _gosub_text "SUB.SO4"
      let v[3], v[2] + 1
      end)");
  ASSERT_TRUE(run.started);
  TempDir d;
  std::vector<PkvMemberSource> m = {{"SUB.SO4", test::Pack(test::AssembleOrFail("let v[2], 41\n_return_text")), {}}};
  SplitArchive s = BuildSplitArchive(m);
  d.Write("S.DAT", s.data);
  d.Write("S.LST", s.directory);
  PkvStatus st;
  // The archive goes into the script's own engine, not the fixture's, and before Continue, so that
  // _gosub_text can find SUB.SO4 in slot 2.
  run.engine->files().slots().Set(2, PkvArchive::OpenSplit(d.path() / "S.DAT", d.path() / "S.LST", "", &st));
  ASSERT_EQ(st, PkvStatus::Ok);
  run.Continue(20);
  EXPECT_TRUE(run.stopped());
  EXPECT_FALSE(run.stoppedByError());
  // The subroutine sets v[2] to 41 and the line after the call adds 1, so 42 shows both that the
  // member ran and that it returned.
  EXPECT_EQ(run.cell(3), 42);
}

// ---- the disc prompt ---------------------------------------------------------------

TEST_F(FileLayerTest, DiscPromptAsksForTheFolderUntilFoundOrCancelled) {
  TempDir emptyDisc, wrongDisc, realDisc;
  WriteSplit(realDisc);
  files().discFolder = emptyDisc.path();
  std::vector<fs::path> asked;
  std::vector<fs::path> answers = {wrongDisc.path(), realDisc.path()};
  Archive& archive = ArchiveOf(engine);
  archive.discDialog = [&](const fs::path& folder) -> std::optional<fs::path> {
    EXPECT_EQ(engine.m.waits.current(), 1);  // the machine is held while it is open
    asked.push_back(folder);
    // The folder is recorded first, so the nth call takes answer n - 1. Once both answers are used
    // up, nullopt stands for a cancelled dialog.
    if (asked.size() > answers.size()) return std::nullopt;
    return answers[asked.size() - 1];
  };
  std::vector<fs::path> stored;
  archive.keepDiscFolder = [&](const fs::path& p) { stored.push_back(p); };
  // Set to a nonzero value so that the 0 checked below shows it was cleared after the prompts.
  engine.m.releaseBits = 5;

  // Reading never prompts.
  EXPECT_FALSE(files().OpenReadFile("G.DAT"));
  EXPECT_TRUE(asked.empty());

  ASSERT_TRUE(files().OpenPKVMulti(7, "G.DAT", "G.LST", "G.TAG", true));
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0], emptyDisc.path());
  // The second prompt starts from the folder just chosen, so a wrong choice becomes the disc
  // folder until the next answer.
  EXPECT_EQ(asked[1], wrongDisc.path());
  // Each chosen folder is handed to keepDiscFolder, the wrong one included.
  EXPECT_EQ(stored, answers);
  EXPECT_EQ(files().discFolder, realDisc.path());
  EXPECT_EQ(files().slots().at(7)->dataPath(), realDisc.path() / "G.DAT");
  // One release wait after the prompts, whatever their number.
  EXPECT_EQ(engine.m.waits.current(), 13);
  EXPECT_EQ(engine.m.waits.top(), 1);
  EXPECT_EQ(engine.m.releaseBits, 0u);
  EXPECT_EQ(boxes().size(), 1u);  // the failed read of G.DAT above

  // Cancelled: the open fails with its message; no prompt without a disc folder.
  files().ClosePKVAll();
  // The successful prompt above left the real disc here, so the empty one must be set again or the
  // files would be found at once.
  files().discFolder = emptyDisc.path();
  EXPECT_FALSE(files().OpenPKVMulti(7, "G.DAT", "G.LST", std::nullopt, true));
  EXPECT_EQ(asked.size(), 3u);
  // The data file is missing as well, but the message names the directory.
  EXPECT_EQ(boxes().back(), Box("G.LST が open できません"));
  files().discFolder.clear();
  EXPECT_FALSE(files().OpenPKVMulti(7, "G.DAT", "G.LST", std::nullopt, true));
  EXPECT_EQ(asked.size(), 3u);
  // The box answered Cancel is a cancel; unreported, a missing directory leaves the slot
  // empty.
  archive.discDialog = nullptr;
  files().discFolder = emptyDisc.path();
  size_t shown = boxes().size();
  EXPECT_TRUE(files().OpenPKVMulti(7, "G.DAT", "G.LST", std::nullopt, false));
  EXPECT_EQ(files().slots().at(7), nullptr);
  EXPECT_EQ(boxes().size(), shown + 1);  // the prompt's own box, answered OK
}

}  // namespace
}  // namespace m32vn
