// The file library: saved games and snapshots with their restart, packed saves, text
// lines, file times, search, extraction, the metered copies and the archive merge.
#include "archive/file_library.h"
#include "formats/file_layer.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <fstream>
#include <random>

#include "base/cp932.h"
#include "formats/game_image.h"
#include "formats/lzss.h"
#include "formats/pkv_merge.h"
#include "formats/snapshot_table.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using test::ScriptRun;
using test::StartScript;
using test::TempDir;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// A file that cannot be opened gives an empty string, the same as an empty file, so a test that
// needs the difference has to ask fs::exists.
std::string Slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Starts the script, puts the files into its game folder, then runs it.
ScriptRun RunWith(std::string_view source, const std::vector<std::pair<std::string, Bytes>>& files = {},
                  uint64_t ticks = 20) {
  // The game folder comes with the started run, so the files are written between the start and the
  // first pass. The script then finds them from its first instruction on.
  ScriptRun run = StartScript(source);
  // EXPECT and not ASSERT, because ASSERT returns without a value and does not compile in a
  // function that returns a ScriptRun.
  EXPECT_TRUE(run.started);
  for (const auto& [name, bytes] : files) run.dir->Write(name, bytes);
  run.Continue(ticks);
  return run;
}

// Reads string variable s from byte pos on, straight from the cell memory. The first zero byte is
// the loop's sole end, so the variable must be terminated. With pos a caller can see text that was
// put behind leading zero bytes.
std::string StrVar(const ScriptRun& run, int s, int pos = 0) {
  const Machine& m = run.engine->m;
  std::string out;
  for (int64_t at = m.strVars.ByteOffset(s) + pos; uint8_t b = m.vars.GetByte(at); ++at)
    out.push_back(static_cast<char>(b));
  return out;
}

std::string Box(const std::string& text) { return "m32vn: " + text + " (INIT.SO4)"; }

// ---- saved games ----------------------------------------------------------------------

// The script runs again from its start after a load: v[1500] (not saved) tells it so.
constexpr const char* kSaveThenLoad = R"(
    if_goto restored, v[1500]
    let v[5], 5
    let v[2000], 20
    %SAVE%
    let v[5], 99
    let v[2000], 99
    let v[1500], 1
    let v[1600], 7
    %LOAD%
    let v[6], 1
    end
  restored:
    let v[7], 1
    end)";

std::string WithSaveLoad(std::string save, std::string load) {
  std::string s = kSaveThenLoad;
  s.replace(s.find("%SAVE%"), 6, save);
  s.replace(s.find("%LOAD%"), 6, load);
  return s;
}

// The first pass stores 5 and 20, saves, spoils both cells and loads. The load starts the script
// over, v[1500] sends it to restored, and v[5] and v[2000] must then show the saved values again.
TEST(FileLibraryTest, SavedGamesRestoreTheirCellsAndLeaveTheSettings) {
  struct Case {
    const char* save;
    const char* load;
    int flag;  // marker flag of the file, -1 raw
  } cases[] = {
      {"_save_game \"S.DAT\"", "_load_game \"S.DAT\"", -1},
      {"_save_game_packed \"S.DAT\", 1", "_load_game_packed \"S.DAT\"", 1},
      {"_save_game_packed \"S.DAT\", 0", "_load_game_packed \"S.DAT\"", 0},
  };
  for (const Case& c : cases) {
    ScriptRun run = RunWith(WithSaveLoad(c.save, c.load));
    EXPECT_TRUE(run.boxes().empty()) << c.save << ": " << (run.boxes().empty() ? "" : run.boxes()[0]);
    EXPECT_EQ(run.cell(5), 5) << c.save;
    EXPECT_EQ(run.cell(2000), 20) << c.save;
    EXPECT_EQ(run.cell(1500), 1) << c.save;  // 1000-1999 are not part of a save
    EXPECT_EQ(run.cell(1600), 7) << c.save;
    // The line behind the load would set v[6], so the zero shows that a successful load does not
    // return to the script.
    EXPECT_EQ(run.cell(6), 0) << c.save;
    EXPECT_EQ(run.cell(7), 1) << c.save;
    const std::string file = Slurp(run.dir->path() / "S.DAT");
    const size_t image = GameImageSize(run.engine->m.vars.savedCellCount());
    if (c.flag < 0) {
      EXPECT_EQ(file.size(), image);
      // In the raw image the script name stands behind 4000 bytes and the saved cells of four
      // bytes each. The length 9 takes in the zero after the eight characters of INIT.SO4, which a
      // plain literal would lose.
      EXPECT_EQ(file.substr(4000 + 4 * run.engine->m.vars.savedCellCount(), 9), std::string("INIT.SO4\0", 9));
    } else {
      ASSERT_GE(file.size(), 4u);
      EXPECT_EQ(file[3], c.flag) << c.save;
      if (c.flag == 1) {
        EXPECT_LT(file.size(), image);
      }
    }
  }
}

// Noise does not shrink under LZSS, so MakePackedSave falls back to a raw body although packing
// was asked for: flag 0 and four marker bytes in front of the image.
TEST(FileLibraryTest, PackedSavesThatDoNotPackSmallerAreStoredRaw) {
  std::mt19937 rng(7);
  Bytes image(GameImageSize(100));
  for (uint8_t& b : image) b = static_cast<uint8_t>(rng());
  Bytes file = MakePackedSave(image, true);
  EXPECT_EQ(file[3], 0);
  EXPECT_EQ(file.size(), image.size() + 4);
  for (const Bytes& f : {file, MakePackedSave(Bytes(image.size(), 0), true)}) {
    auto back = ReadPackedSave(f, image.size());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->size(), image.size());
  }
  EXPECT_EQ(*ReadPackedSave(file, image.size()), image);
}

// A bad file must be found out before anything reaches the cells. The image-sized files are filled
// with zeros or ones, so a load that was applied would change v[5] or v[0], and v[6] would show a
// script that ran on.
TEST(FileLibraryTest, DamagedSavesAreRefusedAndChangeNoCell) {
  const size_t image = GameImageSize(StartScript("end").engine->m.vars.savedCellCount());
  // This one unpacks without damage but is four bytes short of an image. The next has the right
  // size, but its packed stream is cut in half and runs out early.
  Bytes packedShort = MakePackedSave(Bytes(image - 4, 0), true);
  Bytes packedDamaged = MakePackedSave(Bytes(image, 0), true);
  packedDamaged.resize(packedDamaged.size() / 2);
  struct Case {
    const char* load;
    Bytes file;
  } cases[] = {
      {"_load_game \"BAD.DAT\"", Bytes(image - 1, 1)},
      {"_load_game_packed \"BAD.DAT\"", Bytes{0x00, 0xFF}},
      {"_load_game_packed \"BAD.DAT\"", MakeMarkedFile(Bytes(image - 1, 1), 0)},
      {"_load_game_packed \"BAD.DAT\"", Bytes(image + 4, 1)},  // no marker
      {"_load_game_packed \"BAD.DAT\"", packedShort},
      {"_load_game_packed \"BAD.DAT\"", packedDamaged},
  };
  for (const Case& c : cases) {
    ScriptRun run = RunWith(std::string("let v[5], 5\n") + c.load + "\nlet v[6], 1\n", {{"BAD.DAT", c.file}});
    EXPECT_TRUE(run.stopped()) << c.load;
    EXPECT_EQ(run.cell(5), 5) << c.load;
    EXPECT_EQ(run.cell(6), 0) << c.load;
    EXPECT_EQ(run.cell(0), 0) << c.load;
    ASSERT_FALSE(run.boxes().empty()) << c.load;
    EXPECT_EQ(run.boxes().back(), Box("BAD.DAT は壊れたセーブデータです")) << c.load;
  }
}

// A limit of 8 bytes on the file size makes each 5000 byte write fail part of the way. Both ways
// to write are tried, the single call and the sequence of create, write and close.
TEST(FileLibraryTest, AFailedWriteLeavesThePreviousSaveByteForByte) {
  ScriptRun run = StartScript("end");
  ASSERT_TRUE(run.started);
  FileLayer& files = run.engine->files();
  ASSERT_TRUE(files.SaveFileData("S.DAT", B("previous save")));
  const std::string before = Slurp(run.dir->path() / "S.DAT");

  // Passing the size limit raises SIGXFSZ, whose default action ends the process. When it is
  // ignored, the write returns an error instead, which the file layer can report.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit small = old;
  small.rlim_cur = 8;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const bool saved = files.SaveFileData("S.DAT", Bytes(5000, 'x'), false);
  // Creating over an existing name must not empty the old file, and closing after the failed write
  // must not put the partial one in its place.
  ASSERT_TRUE(files.CreateWriteFile("S.DAT", false));
  const bool wrote = files.WriteOpenFile(Bytes(5000, 'y'), nullptr, false);
  files.CloseOpenFile();
  // Limit and handler go back before the checks. The limit holds for the whole process and would
  // also cut a test log that is written to a file.
  setrlimit(RLIMIT_FSIZE, &old);
  std::signal(SIGXFSZ, oldHandler);

  EXPECT_FALSE(saved);
  EXPECT_FALSE(wrote);
  EXPECT_EQ(Slurp(run.dir->path() / "S.DAT"), before);
  for (const auto& entry : fs::directory_iterator(run.dir->path()))  // no temporary file left behind
    EXPECT_EQ(entry.path().filename().string().find(".m32vn-"), std::string::npos) << entry.path();
}

// The first three cells start at 5, so both 0 for success and 1 for failure show as written. The
// failures come from a folder that does not exist and from snapshot slot 3, which nothing has
// filled.
TEST(FileLibraryTest, ResultVariablesReportFailuresQuietly) {
  ScriptRun run = RunWith(R"(
      let v[1], 5
      _save_game "NOFOLDER\\S.DAT", v[1]
      let v[2], 5
      _save_game "OK.DAT", v[2]
      let v[3], 5
      _save_set_game 3, "EMPTY.DAT", v[3]
      _save_reg v[10], 4, "NOFOLDER\\R.DAT", v[4]
      end)");
  EXPECT_TRUE(run.boxes().empty());
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_EQ(run.cell(4), 1);
  EXPECT_FALSE(run.stoppedByError());
  // Without one the failure is reported and stops the machine.
  ScriptRun stop = RunWith("_save_set_game 3, \"EMPTY.DAT\"\nlet v[1], 1\n");
  EXPECT_TRUE(stop.stopped());
  EXPECT_EQ(stop.cell(1), 0);
  ASSERT_EQ(stop.boxes().size(), 1u);
  EXPECT_EQ(stop.boxes()[0], Box("EMPTY.DAT が書き込めません"));
}

// Both snapshots are taken with v[5] at 5, then the cell changes to 6. Slot 200 was never filled,
// so that restore falls through to the next line. Restoring slot 5 starts the script over, and
// v[7] copies the 5 that came back.
TEST(FileLibraryTest, SnapshotRestoreRestartsAndEmptiesEverySlot) {
  ScriptRun run = RunWith(R"(
      if_goto restored, v[1500]
      let v[5], 5
      SetGame3 5
      SetGame3 9
      let v[1500], 1
      let v[5], 6
      _restore_set_game 200
      let v[1508], 1
      _restore_set_game 5
      end
    restored:
      let v[7], v[5]
      end)");
  EXPECT_TRUE(run.boxes().empty());
  EXPECT_EQ(run.cell(1508), 1);  // an empty entry: nothing happens
  EXPECT_EQ(run.cell(7), 5);
  // Slot 9 was filled but never restored, and it is empty too: one restore drops the whole table.
  for (int slot = 0; slot < SnapshotTable::kSlots; ++slot) EXPECT_EQ(run.engine->snapshots().Image(slot), nullptr);
}

TEST(FileLibraryTest, SetGame2KeepsTheStateThatSaveSetGame2Writes) {
  // Slot 0 empty: the write fails quietly with a result variable, and stops without one.
  ScriptRun empty = RunWith("_save_set_game2 \"E.DAT\", v[1]\n_save_set_game2 \"E.DAT\"\nlet v[2], 1\n");
  EXPECT_EQ(empty.cell(1), 1);
  EXPECT_EQ(empty.cell(2), 0);
  ASSERT_EQ(empty.boxes().size(), 1u);
  EXPECT_EQ(empty.boxes()[0], Box("E.DAT が書き込めません"));
  // The file is the state at SetGame2, not at the write, and the same bytes _save_game gives.
  ScriptRun run = RunWith(
      "let v[5], 7\nSetGame2\n_save_game \"NOW.DAT\"\nlet v[5], 8\n"
      "_save_set_game2 \"S2.DAT\", v[1]\n");
  EXPECT_TRUE(run.boxes().empty());
  EXPECT_EQ(run.cell(1), 0);
  // NOW.DAT is written while v[5] is 7 and S2.DAT after it has become 8, so equal bytes mean that
  // the second came from the snapshot.
  EXPECT_EQ(Slurp(run.dir->path() / "S2.DAT"), Slurp(run.dir->path() / "NOW.DAT"));
  // SetGame2 uses slot 0, and writing the slot to a file does not empty it, unlike a restore.
  ASSERT_NE(run.engine->snapshots().Image(0), nullptr);
}

// Each box but the last names the instruction and the refused value. For a range of cells that
// value is the first cell, so _save_reg reports 10 and not its huge count. The last row spells an
// instruction out in bytes, with 5 as its length.
TEST(FileLibraryTest, NumbersOutsideTheirTablesAreRefused) {
  struct Case {
    const char* line;
    const char* box;
  } cases[] = {
      {"SetGame3 255", "SetGame3 の番号が異常です(255)"},
      {"_restore_set_game -1", "_restore_set_game の番号が異常です(-1)"},
      {"_save_set_game 300, \"X.DAT\"", "_save_set_game の番号が異常です(300)"},
      {"_open_pkv_multi 16, \"A.DAT\", \"A.LST\"", "_open_pkv_multi の番号が異常です(16)"},
      {"_close_pkv_multi -1", "_close_pkv_multi の番号が異常です(-1)"},
      {"_load_reg v[-1], \"A.DAT\"", "_load_reg の変数の範囲が異常です(-1)"},
      {"_save_reg v[10], 100000000, \"A.DAT\"", "_save_reg の変数の範囲が異常です(10)"},
      {"_text_get_line 1024, 0, 0", "_text_get_line の番号が異常です(1024)"},
      {".bytes 0xE3, 0x00, 0x05, 0x00, 43", "file/time lib:未定義命令です"},
  };
  for (const Case& c : cases) {
    ScriptRun run = RunWith(std::string(c.line) + "\nlet v[1], 1\n");
    ASSERT_FALSE(run.boxes().empty()) << c.line;
    EXPECT_EQ(run.boxes()[0], Box(c.box)) << c.line;
  }
}

TEST(FileLibraryTest, LoadRegIsCutAtTheEndOfTheCells) {
  ScriptRun run = StartScript("end");
  const int32_t size = run.engine->m.vars.size();
  run.dir->Write("R.DAT", Bytes(4 * 10, 0x01));
  // The file holds ten cells of four bytes, but from size - 2 on just two fit. The load fills
  // those and drops the other 32 bytes without an error, so the line behind it still runs.
  ScriptRun cut =
      RunWith("_load_reg v[" + std::to_string(size - 2) + "], \"R.DAT\"\nlet v[1], 1\n", {{"R.DAT", Bytes(40, 1)}});
  EXPECT_TRUE(cut.boxes().empty());
  EXPECT_EQ(cut.cell(size - 1), 0x01010101);
  EXPECT_EQ(cut.cell(1), 1);
  // Offset 2 and length 3 pick cde out of abcdefgh. Saving two cells then gives eight bytes, these
  // three and five zeros.
  ScriptRun part = RunWith("_load_file_part v[100], 2, 3, \"R.DAT\"\n_save_reg v[100], 2, \"OUT.DAT\"\n",
                           {{"R.DAT", B("abcdefgh")}});
  EXPECT_EQ(Slurp(part.dir->path() / "OUT.DAT"), std::string("cde\0\0\0\0\0", 8));
}

// ---- text lines ------------------------------------------------------------------------

TEST(FileLibraryTest, TextLinesFollowTheLineRules) {
  // A line ends at CR LF or LF CR. A lone CR or LF in the middle belongs to the line, but as the
  // last byte of the text it ends the line and leaves an empty one behind it. The byte 0x1A ends
  // the text, so the C in the sixth row is not seen. Even an empty text has one line.
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  } cases[] = {
      {"A\r\nB\r\n", {"A", "B", ""}},
      {"A\nB\n", {"A\nB", ""}},
      {"A\n\rB", {"A", "B"}},
      {"", {""}},
      {"A\rB\r", {"A\rB", ""}},
      {"A\r\nB\x1A\r\nC", {"A", "B"}},
      {"\x1A", {""}},
      {"\r\n\r\n", {"", "", ""}},
  };
  for (const Case& c : cases) {
    const Bytes bytes = B(c.text);
    std::vector<std::string> got;
    for (const TextLine& l : SplitTextLines(bytes)) got.push_back(c.text.substr(l.start, l.length));
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

// The operands of _text_get_line are string variable, byte offset and line number, counted from
// zero. Lines -1 and 3 do not exist and give an empty string. The final CR LF makes a third, empty
// line.
TEST(FileLibraryTest, TextLoadGivesLinesIntoStringVariables) {
  ScriptRun run = RunWith(R"(
      _text_load "T.TXT"
      _text_get_lines v[1]
      _text_get_line 0, 0, 1
      _text_get_line 1, 0, -1
      _text_get_line 2, 0, 3
      _text_get_line 3, 250, 0
      _text_free
      _text_get_lines v[2]
      _text_load "NONE.TXT"
      )",
                          {{"T.TXT", B("first\r\nsecond\r\n")}});
  EXPECT_EQ(run.cell(1), 3);
  EXPECT_EQ(StrVar(run, 0), "second");
  EXPECT_EQ(StrVar(run, 1), "");
  EXPECT_EQ(StrVar(run, 2), "");
  EXPECT_EQ(StrVar(run, 3, 250), "first");  // cut to the variable's 256 bytes
  EXPECT_EQ(run.cell(2), 0);
  ASSERT_EQ(run.boxes().size(), 2u);
  EXPECT_EQ(run.boxes()[1], Box("_text_load が失敗しました"));
  EXPECT_TRUE(run.stopped());
}

// Characters are widened one at a time, so a half-width kana and its voicing mark stay two
// characters. A two-byte character passes unchanged. The last literal is split because the hex
// escape would take the following a as a further digit.
TEST(FileLibraryTest, FullWidthForms) {
  struct Case {
    const char* in;
    const char* out;  // UTF-8
  } cases[] = {
      {"A z", "Ａ　ｚ"},
      {"09!~", "０９！￣"},
      {"\xB1\xDE", "ア゛"},
      {"\x82\xA0"
       "a",
       "あａ"},
  };
  for (const Case& c : cases) EXPECT_EQ(FullWidth(c.in), Sjis(c.out)) << c.out;
  // The tab comes out as the pair 0x00, 0x09, and the expected text ends there, with nothing for
  // the B. The explicit length keeps the zero byte in the string.
  EXPECT_EQ(FullWidth("A\tB"), Sjis("Ａ") + std::string("\0\t", 2));
}

// ---- times, search, extraction ------------------------------------------------------------

std::vector<PkvMemberSource> Members() {
  // 2004-03-04 13:30:10 local.
  return {{"M.BIN", B("member bytes"),
           PKVTag{kAttrArchive, static_cast<uint16_t>((24 << 9) | (3 << 5) | 4),
                  static_cast<uint16_t>((13 << 11) | (30 << 5) | 5)}},
          {"P.BIN", Bytes{}, PKVTag{}}};
}

// Lays an archive out as three files of one base name, in the form RunWith takes, so that archives
// and loose files can share a game folder.
std::vector<std::pair<std::string, Bytes>> SplitFiles(const std::string& base, std::vector<PkvMemberSource> members) {
  SplitArchive s = BuildSplitArchive(members);
  return {{base + ".DAT", s.data}, {base + ".LST", s.directory}, {base + ".TAG", s.tags}};
}

// M.BIN is in both open archives. While slot 3 is open its tag supplies the time. Once it is
// closed the name is found in slot 4, which has no tags and gives zeros. Setting the time of a
// name that is no loose file passes without a message, but reading it as a file fails.
TEST(FileLibraryTest, FileTimesOfMembersAndLooseFiles) {
  auto files = SplitFiles("G", Members());
  files.push_back({"LOOSE.TXT", B("x")});
  ScriptRun run = RunWith(R"(
      _open_pkv_multi 3, "G.DAT", "G.LST", "G.TAG"
      _open_pkv_multi 4, "G.DAT", "G.LST"
      _get_file_time_pkv v[10], v[11], v[12], v[13], v[14], v[15], v[16], v[17], "M.BIN"
      _close_pkv_multi 3
      let v[20], 9
      _get_file_time v[20], v[21], v[22], v[23], v[24], v[25], v[26], v[27], "M.BIN"
      _set_file_time 2001, 2, 0, 3, 4, 5, 6, 0, "LOOSE.TXT"
      _get_file_time_file v[30], v[31], v[32], v[33], v[34], v[35], v[36], v[37], "LOOSE.TXT"
      _set_file_time 2001, 2, 0, 3, 4, 5, 6, 0, "M.BIN"
      let v[40], 1
      _get_file_time_file v[30], v[31], v[32], v[33], v[34], v[35], v[36], v[37], "M.BIN"
      )",
                          files);
  // The tag holds years since 1980, here 24, and seconds in units of two, so a stored 5 reads back
  // as 10. The third value is the day of the week, with Sunday as 0.
  const std::vector<int32_t> member = {2004, 3, 4, 4, 13, 30, 10, 0};  // a Thursday
  // The script passes 0 as the day of the week and reads back 6, so the value is worked out from
  // the date.
  const std::vector<int32_t> loose = {2001, 2, 6, 3, 4, 5, 6, 0};      // a Saturday
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(run.cell(10 + i), member[static_cast<size_t>(i)]) << i;
    EXPECT_EQ(run.cell(20 + i), 0) << i;  // slot 4 has no tags
    EXPECT_EQ(run.cell(30 + i), loose[static_cast<size_t>(i)]) << i;
  }
  EXPECT_EQ(run.cell(40), 1);
  ASSERT_EQ(run.boxes().size(), 1u);
  EXPECT_EQ(run.boxes()[0], Box("_get_file_time_file が失敗しました"));
}

// The _get_find calls take no handle and refer to the latest match. Names come back in the file's
// own spelling and without the folder. The ? takes one character, so ab.txt does not count.
TEST(FileLibraryTest, SearchMatchesWildCardsWithoutRegardToCase) {
  ScriptRun run = RunWith(R"(
      _find_first_file v[1], "save*.dat"
      _get_find_name 0, 0
      _get_find_size v[10], v[11]
      _get_find_attributes v[12]
      _find_next_file v[2]
      _get_find_name 1, 0
      _find_next_file v[3]
      _find_first_file v[4], "SUB\\?.TXT"
      _get_find_name 2, 0
      _find_first_file v[5], "*.NONE"
      )",
                          {{"SAVE01.DAT", B("12345")},
                           {"save02.dat", B("1")},
                           {"OTHER.DAT", B("")},
                           {"Sub/a.txt", B("")},
                           {"Sub/ab.txt", B("")}});
  EXPECT_EQ(run.cell(1), 1);
  EXPECT_EQ(StrVar(run, 0), "SAVE01.DAT");
  EXPECT_EQ(run.cell(10), 5);
  EXPECT_EQ(run.cell(11), 0);
  EXPECT_EQ(run.cell(12), kAttrArchive);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(StrVar(run, 1), "save02.dat");
  EXPECT_EQ(run.cell(3), 0);
  EXPECT_EQ(run.cell(4), 1);
  EXPECT_EQ(StrVar(run, 2), "a.txt");
  EXPECT_EQ(run.cell(5), 0);
  EXPECT_TRUE(MatchesPattern("*.*", "NODOT"));
  // A question mark stands for a whole Shift-JIS character of two bytes, so in the next check two
  // such characters are too many for a single one.
  EXPECT_TRUE(MatchesPattern("\x82\xA0?", "\x82\xA0\x82\xA2"));
  EXPECT_FALSE(MatchesPattern("?", "\x82\xA0\x82\xA2"));
}

// A loose M.BIN with other content lies beside the archive, so OUT.BIN tells which one was taken.
// The lzss form unpacks S.SO4 to its 600 bytes but hands M.BIN, which is no packed block, through
// unchanged.
TEST(FileLibraryTest, ExtractionTakesTheMemberNeverTheLooseFile) {
  Bytes script(600, 'q');
  Bytes packed = test::Pack(script);
  auto files = SplitFiles("G", {{"M.BIN", B("member bytes"), Members()[0].tag}, {"S.SO4", packed, PKVTag{}}});
  files.push_back({"M.BIN", B("loose bytes")});
  ScriptRun run = RunWith(R"(
      _open_pkv_multi 2, "G.DAT", "G.LST", "G.TAG"
      _copy_file_pkv_to_file "M.BIN", "OUT.BIN"
      _copy_file_pkv_to_file_lzss "S.SO4", "OUT.SO4"
      _copy_file_pkv_to_file_lzss "M.BIN", "OUT2.BIN"
      _copy_file_pkv_to_file "NONE.BIN", "OUT3.BIN"
      )",
                          files);
  EXPECT_EQ(Slurp(run.dir->path() / "OUT.BIN"), "member bytes");
  EXPECT_EQ(B(Slurp(run.dir->path() / "OUT.SO4")), script);
  EXPECT_EQ(Slurp(run.dir->path() / "OUT2.BIN"), "member bytes");
  EXPECT_FALSE(fs::exists(run.dir->path() / "OUT3.BIN"));
  ASSERT_EQ(run.boxes().size(), 1u);
  EXPECT_EQ(run.boxes()[0], Box("_copy_file_pkv_to_file が失敗しました"));
  // The word struct is needed because stat is also the name of a function. The extracted file has
  // to carry the time of the member's tag, which is local time, hence localtime_r.
  struct stat st;
  ASSERT_EQ(::stat((run.dir->path() / "OUT.BIN").c_str(), &st), 0);
  std::tm local{};
  time_t secs = st.st_mtim.tv_sec;
  localtime_r(&secs, &local);
  EXPECT_EQ(local.tm_year + 1900, 2004);
  EXPECT_EQ(local.tm_hour, 13);
}

TEST(FileLibraryTest, RenameAndPlainCopies) {
  ScriptRun run = RunWith(R"(
      _rename_file v[1], "A.TXT", "B.TXT"
      _rename_file v[2], "A.TXT", "C.TXT"
      _copy_file_keep_time "B.TXT", "D.TXT"
      _copy_file_lzss "P.SO4", "E.BIN"
      _copy_file_lzss "B.TXT", "F.BIN", v[3]
      )",
                          {{"A.TXT", B("text")}, {"P.SO4", test::Pack(B("unpacked"))}});
  EXPECT_EQ(run.cell(1), 0);
  // The first rename has already moved A.TXT away, so nothing is left under that name.
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(Slurp(run.dir->path() / "B.TXT"), "text");
  EXPECT_EQ(Slurp(run.dir->path() / "D.TXT"), "text");
  EXPECT_EQ(fs::last_write_time(run.dir->path() / "D.TXT"), fs::last_write_time(run.dir->path() / "B.TXT"));
  EXPECT_EQ(Slurp(run.dir->path() / "E.BIN"), "unpacked");
  EXPECT_EQ(run.cell(3), 1);  // not a packed block
  ASSERT_FALSE(run.boxes().empty());
  // The box appears although v[3] takes the result: a source that is no packed block is reported
  // both ways.
  EXPECT_EQ(run.boxes().back(), Box("source file が読み込めません"));
}

// Every file instruction takes the same names: drive C: and the install folder the
// registry names included.
TEST(FileLibraryTest, RenameTakesDriveLetterNames) {
  // One file moves from A.TXT to B.TXT to C.TXT under changing spellings of its path. Drive C:
  // stands for the game folder, and so does the install folder, whose name is compared without
  // regard to case.
  ScriptRun run = StartScript(R"(
      _rename_file v[1], "C:\\M32DIR\\A.TXT", "C:\\M32DIR\\B.TXT"
      _rename_file v[2], "C:\\Program Files\\Game\\M32DIR\\B.TXT", "c:\\program files\\game\\C.TXT"
      _rename_file v[3], "C:\\C.TXT", "D:\\D.TXT"
      _exist_file v[4], "C:\\Program Files\\Game\\C.TXT"
      _find_first_file v[5], "C:\\Program Files\\Game\\C.*"
      )");
  fs::create_directory(run.dir->path() / "M32DIR");
  run.dir->Write("M32DIR/A.TXT", "text");
  run.engine->files().installNameCp932 = "C:\\Program Files\\Game\\";
  run.Continue(10);
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_EQ(run.cell(2), 0);
  EXPECT_EQ(run.cell(3), 1) << "the disc is read only";
  EXPECT_EQ(run.cell(4), 1);
  EXPECT_EQ(run.cell(5), 1);
  EXPECT_EQ(Slurp(run.dir->path() / "C.TXT"), "text");
}

// ---- metered copies ------------------------------------------------------------------------

TEST(FileLibraryTest, MeteredCopiesStepFromTheTimerAndDrawTheirBar) {
  // Ten bytes in pieces of 3 take four steps, 3, 3, 3 and 1, and in pieces of 4 three steps, 4, 4
  // and 2. An empty source still takes one step.
  struct Case {
    const char* line;
    Bytes source;
    uint64_t steps;  // timer steps of the copy
    int32_t result;  // -1: no result variable
  } cases[] = {
      {"_copy_file_meter \"SRC.BIN\", \"DST.BIN\", 3, 1, 0, 0, 30, 4, 0, 10, 10, v[1]", B("0123456789"), 4, 0},
      {"_copy_file_meter \"SRC.BIN\", \"DST.BIN\", 3, 1, 0, 0, 30, 4, 0, 10, 10", B("0123456789"), 4, -1},
      {"_copy_file_meter \"SRC.BIN\", \"DST.BIN\", 3, 1, 0, 0, 30, 4, 0, 10, 10, v[1]", Bytes{}, 1, 0},
      {"InitCopyPKV2FileMeter \"SRC.BIN\", \"DST.BIN\", 4, 1, 0, 0, 30, 4, 0, 10, 10, v[1]", B("0123456789"), 3, 0},
      {"InitCopyPKV2FileMeter \"SRC.BIN\", \"DST.BIN\", 4, 1, 0, 0, 30, 4, 0, 10, 10, v[1]", Bytes{}, 1, 0},
  };
  for (const Case& c : cases) {
    ScriptRun run = StartScript(std::string("let v[1], 7\n") + c.line + "\nlet v[2], 1\n");
    run.dir->Write("SRC.BIN", c.source);
    std::vector<int32_t> widths;
    struct Painter : MeterBarPainter {
      std::vector<int32_t>& widths;
      explicit Painter(std::vector<int32_t>& w) : widths(w) {}
      void DrawMeterBar(const MeterBar& bar, int32_t w) override {
        EXPECT_EQ(bar.width, 30);
        widths.push_back(w);
      }
    } painter(widths);
    run.engine->fileLibrary().painter = &painter;
    uint64_t passes = 0;
    // Single passes make the steps countable, and v[2] is set by the line behind the copy. The cap
    // of 20 ends the loop if the copy never finishes, and the check on v[2] then fails.
    while (run.cell(2) == 0 && passes < 20) {
      run.Continue(1);
      ++passes;
    }
    EXPECT_EQ(run.cell(2), 1) << c.line;
    // The pass that starts it, one per step, and the pass that runs on.
    EXPECT_EQ(passes, c.steps + 2) << c.line;
    if (c.result >= 0) {
      EXPECT_EQ(run.cell(1), c.result) << c.line;
    }
    EXPECT_EQ(B(Slurp(run.dir->path() / "DST.BIN")), c.source) << c.line;
    EXPECT_TRUE(run.boxes().empty()) << c.line;
    ASSERT_FALSE(widths.empty()) << c.line;
    EXPECT_EQ(widths.back(), 30) << c.line;
    EXPECT_TRUE(std::is_sorted(widths.begin(), widths.end())) << c.line;
    EXPECT_FALSE(run.engine->fileLibrary().meter.running);
  }
}

TEST(FileLibraryTest, AMeteredCopyOfAShortSourceEndsAndKeepsTheOldTarget) {
  for (const char* line : {"_copy_file_meter \"SRC.BIN\", \"DST.BIN\", 4, 1, 0, 0, 30, 4, 0, 10, 10, v[1]",
                           "InitCopyPKV2FileMeter \"SRC.BIN\", \"DST.BIN\", 4, 1, 0, 0, 30, 4, 0, 10, 10, v[1]"}) {
    ScriptRun run = StartScript(std::string(line) + "\nlet v[2], 1\n");
    run.dir->Write("SRC.BIN", Bytes(10, 'a'));
    run.dir->Write("DST.BIN", B("old"));
    run.Continue(1);  // started: the wait is on
    ASSERT_TRUE(run.engine->fileLibrary().meter.running) << line;
    // The copy began with 10 bytes. Cut to 5, the source gives one full piece of 4 and then a
    // single byte, too few for the next piece, so the copy has to fail and not wait for more.
    fs::resize_file(run.dir->path() / "SRC.BIN", 5);
    run.Continue(5);
    EXPECT_EQ(run.cell(2), 1) << line;
    EXPECT_EQ(run.cell(1), 1) << line;
    EXPECT_EQ(Slurp(run.dir->path() / "DST.BIN"), "old") << line;
    EXPECT_FALSE(run.engine->fileLibrary().meter.running);
    // The wait has ended: further passes never step the closed copy.
    EXPECT_EQ(MeterCopyStep(*run.engine, 12), 1);
  }
  // Reported, the player's Cancel stops the machine after the message.
  ScriptRun run = StartScript("_copy_file_meter \"SRC.BIN\", \"DST.BIN\", 4, 1, 0, 0, 30, 4, 0, 10, 10\nlet v[2], 1\n");
  run.dir->Write("SRC.BIN", Bytes(10, 'a'));
  run.Continue(1);
  fs::resize_file(run.dir->path() / "SRC.BIN", 5);
  run.Continue(5);
  EXPECT_TRUE(run.stopped());
  EXPECT_EQ(run.cell(2), 0);
  ASSERT_EQ(run.boxes().size(), 1u);
  EXPECT_EQ(run.boxes()[0], Box("SRC.BIN が copy できませんでした(CopyFileMeter)"));
}

// The arguments are total, remaining and full width. The finished part is scaled and rounded down:
// 3, 1 and 10 give 2 * 10 / 3 = 6, whereas taking the scaled remainder off the width would give 7.
// A total of 0 counts as finished, and a remainder outside 0 to total is clamped.
TEST(FileLibraryTest, MeterBarWidths) {
  EXPECT_EQ(MeterBarWidth(0, 0, 30), 30);
  EXPECT_EQ(MeterBarWidth(10, 10, 30), 0);
  EXPECT_EQ(MeterBarWidth(10, 5, 30), 15);
  EXPECT_EQ(MeterBarWidth(3, 1, 10), 6);
  EXPECT_EQ(MeterBarWidth(10, -5, 30), 30);
  EXPECT_EQ(MeterBarWidth(10, 20, 30), 0);
}

// ---- merge -------------------------------------------------------------------------------

PKVTag Dated(uint16_t date, uint16_t time) { return PKVTag{kAttrArchive, date, time}; }

TEST(FileLibraryTest, MergeKeepsTheNewerEntryAtArchiveOnesPlace) {
  TempDir d;
  for (auto& [name, bytes] : SplitFiles("A", {{"ONE.BIN", B("a1"), Dated(100, 5)},
                                              {"TWO.BIN", B("a2"), Dated(100, 5)},
                                              {"TIE.BIN", B("a3"), Dated(100, 5)}}))
    d.Write(name, bytes);
  // ONE.BIN has the higher time but the older date, 99 against 100, and loses, because the date
  // decides first. With equal stamps, as for TIE.BIN, archive 1 keeps its entry. Names that
  // archive 1 lacks are added behind its entries, however old they are.
  for (auto& [name, bytes] : SplitFiles("B", {{"NEW.BIN", B("b0"), Dated(1, 1)},
                                              {"two.bin", B("b-two"), Dated(100, 6)},
                                              {"ONE.BIN", B("old"), Dated(99, 9)},
                                              {"TIE.BIN", B("b3"), Dated(100, 5)}}))
    d.Write(name, bytes);
  ASSERT_EQ(MergePkv(PkvFilesOf(d.path() / "A"), PkvFilesOf(d.path() / "B"), PkvFilesOf(d.path() / "OUT")), "");
  PkvStatus st;
  auto out = PkvArchive::OpenSplit(d.path() / "OUT.DAT", d.path() / "OUT.LST", d.path() / "OUT.TAG", &st);
  ASSERT_TRUE(out);
  std::vector<std::string> names, contents;
  for (const PKVEntry& e : out->entries()) {
    names.push_back(e.name);
    Bytes b(e.size);
    out->ReadAt(e.offset, b);
    contents.emplace_back(b.begin(), b.end());
  }
  // "two.bin" hashes into another chain than "TWO.BIN", so it is a name of its own.
  EXPECT_EQ(names, (std::vector<std::string>{"ONE.BIN", "TWO.BIN", "TIE.BIN", "NEW.BIN", "two.bin"}));
  EXPECT_EQ(contents, (std::vector<std::string>{"a1", "a2", "a3", "b0", "b-two"}));
  EXPECT_EQ(out->TagOf(0).date, 100);
  // A newer version from archive 2 takes archive 1's place.
  for (auto& [name, bytes] : SplitFiles("C", {{"TIE.BIN", B("newer"), Dated(100, 6)}})) d.Write(name, bytes);
  ASSERT_EQ(MergePkv(PkvFilesOf(d.path() / "A"), PkvFilesOf(d.path() / "C"), PkvFilesOf(d.path() / "OUT")), "");
  out = PkvArchive::OpenSplit(d.path() / "OUT.DAT", d.path() / "OUT.LST", d.path() / "OUT.TAG", &st);
  ASSERT_TRUE(out);
  // Three entries and not five: nothing of the earlier output is carried over into the new one.
  ASSERT_EQ(out->entries().size(), 3u);
  EXPECT_EQ(out->entries()[2].name, "TIE.BIN");
  EXPECT_EQ(out->entries()[2].size, 5u);
  EXPECT_EQ(out->TagOf(2).time, 6);
  // A missing input fails and leaves the previous output as it was.
  const std::string before = Slurp(d.path() / "OUT.DAT");
  EXPECT_NE(MergePkv(PkvFilesOf(d.path() / "A"), PkvFilesOf(d.path() / "NONE"), PkvFilesOf(d.path() / "OUT")), "");
  EXPECT_EQ(Slurp(d.path() / "OUT.DAT"), before);
}

// The merge lays x and y one after the other, so Y.BIN has offset 1 and size 1. A name that the
// open archive lacks gives the size -1. X.BIN is a member but no loose file, so the two exist
// checks on it differ.
TEST(FileLibraryTest, MergeFromAScript) {
  auto files = SplitFiles("A", {{"X.BIN", B("x"), Dated(1, 1)}});
  auto more = SplitFiles("B", {{"Y.BIN", B("y"), Dated(1, 1)}});
  files.insert(files.end(), more.begin(), more.end());
  ScriptRun run = RunWith(R"(
      _merge_pkv "A", "B", "OUT", v[1]
      _merge_pkv "A", "NONE", "OUT2", v[2]
      _open_pkv_multi 1, "OUT.DAT", "OUT.LST", "OUT.TAG"
      _get_pkv_size v[3], "Y.BIN"
      _get_pkv_offset v[4], "Y.BIN"
      _get_pkv_size v[5], "Z.BIN"
      _exist_file_pkv v[6], "X.BIN"
      _exist_file_file v[7], "X.BIN"
      _exist_file v[8], "OUT.LST"
      )",
                          files);
  EXPECT_EQ(run.cell(1), 0);
  EXPECT_EQ(run.cell(2), 1);
  EXPECT_EQ(run.cell(3), 1);
  EXPECT_EQ(run.cell(4), 1);
  EXPECT_EQ(run.cell(5), -1);
  EXPECT_EQ(run.cell(6), 1);
  EXPECT_EQ(run.cell(7), 0);
  EXPECT_EQ(run.cell(8), 1);
  EXPECT_TRUE(run.boxes().empty());
}

// Each character adds its code to 64 times the value so far: AB is 11 * 64 + 12 = 716. Upper and
// lower case have different codes, so two.bin and TWO.BIN part ways here. The dot, the digit 0 and
// the empty name all give 0, so equal hashes do not prove equal names.
TEST(FileLibraryTest, MergeHashFollowsItsCodeTable) {
  EXPECT_EQ(MergeNameHash(""), 0u);
  EXPECT_EQ(MergeNameHash("0"), 0u);
  EXPECT_EQ(MergeNameHash("A"), 11u);
  EXPECT_EQ(MergeNameHash("@"), 10u);
  EXPECT_EQ(MergeNameHash("_"), 37u);
  EXPECT_EQ(MergeNameHash("z"), 63u);
  EXPECT_EQ(MergeNameHash("."), 0u);
  EXPECT_EQ(MergeNameHash("AB"), 11u * 64 + 12);
  // Long names fold the carry back in and stay inside the table.
  EXPECT_LT(MergeNameHash("ZZZZZZZZ.ZZZ"), 65536u);
}

}  // namespace
}  // namespace m32vn
