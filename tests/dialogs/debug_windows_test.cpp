// The debug windows' places file, the debug log and the debug print instructions.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "dialogs/dialogs.h"
#include "formats/file_layer.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

// Checks the debug windows from the inside out. The places table is first tested as plain text and
// numbers, then the log's limits and the row formats, and last DebugWindows, which ties them to
// real files. Each window owns a run of entries in the shared table: for the log window an open
// flag, then left, top, width and height. Load must come before the script prints, and the file is
// read back only after Save or ShutDown, which write it.
TEST(FileLoc, ReadingRules) {
  struct Case {
    std::string bytes;
    int32_t first, second, last;
  } cases[] = {
      {"-5\r\nx12\r\n", -5, kFileLocUnset, kFileLocUnset},
      {"7\n8", 7, 8, kFileLocUnset},  // fewer lines: the rest unset
      {"12x\r\n-\r\n", 12, kFileLocUnset, kFileLocUnset},
      {"99999999999\n-2147483648\n", kFileLocUnset, INT32_MIN, kFileLocUnset},
      {" 3\n\n", kFileLocUnset, kFileLocUnset, kFileLocUnset},
      {std::string(23, '\n') + "42\n43\n", kFileLocUnset, kFileLocUnset, 42},  // a 25th line is ignored
      {std::string("\0\xff\x01", 3), kFileLocUnset, kFileLocUnset, kFileLocUnset},
  };
  for (const Case& c : cases) {
    const FileLocTable t = ParseFileLoc(c.bytes);
    // Even bytes without one readable number count as a loaded table.
    EXPECT_TRUE(t.loaded);
    EXPECT_EQ(t.v[0], c.first) << c.bytes;
    EXPECT_EQ(t.v[1], c.second) << c.bytes;
    EXPECT_EQ(t.v[23], c.last) << c.bytes;
  }
  FileLocTable t;
  t.v[0] = -7;
  const std::string text = FormatFileLoc(t);
  // "-7\r\n" takes 4 bytes and "100000\r\n" 8. An unset entry is written out as 100000, so parsing
  // the text gives the same table again.
  EXPECT_EQ(text.substr(0, 12), "-7\r\n100000\r\n");
  EXPECT_EQ(ParseFileLoc(text).v, t.v);
}

TEST(DebugLog, LineAndPoolLimitsEmptyTheLog) {
  DebugLog log;
  for (int i = 0; i < 1024; ++i) log.Append("x");
  EXPECT_EQ(log.lines().size(), 1024u);
  // The line after the 1024th does not push out the oldest one: the whole log is emptied first,
  // and the new line starts it again.
  log.Append("new");
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], "new");

  DebugLog pool;
  const std::string k(1000, 'k');
  for (int i = 0; i < 131; ++i) pool.Append(k);  // 131 * 1001 bytes pass the pool
  // Each line costs its length plus one byte. 130 lines take 130130 bytes and still fit; the 131st
  // would make 131131, so the log is emptied and holds that line alone.
  EXPECT_EQ(pool.lines().size(), 131u - 130u);
  EXPECT_LE(pool.poolBytes(), DebugLog::kPoolBytes);
  pool.Append(std::string(200000, 'z'));
  ASSERT_EQ(pool.lines().size(), 1u);
  // A line longer than the whole pool is cut, with one byte kept for its end.
  EXPECT_EQ(pool.lines()[0].size(), DebugLog::kPoolBytes - 1);
}

TEST(DebugRows, ColumnsAndFormats) {
  const std::string row = VariableRow(3, 0x44434241, std::string("hello\0junk", 10));
  EXPECT_EQ(row.substr(0, 13), "[00000000003]");
  EXPECT_EQ(row.substr(15, 11), "01145258561");
  EXPECT_EQ(row.substr(27, 12), "(0X44434241)");
  // The value's bytes are shown lowest first, so 0x44434241 reads 41 42 43 44, "ABCD". The text
  // column after it stops at the first NUL.
  EXPECT_EQ(row.substr(40, 4), "ABCD");
  EXPECT_EQ(row.substr(45), "hello");
  // Lowest first the bytes are 80, 1F, 00 and 7F; the first three become dots and 7F is kept.
  EXPECT_EQ(VariableRow(0, 0x7F001F80, "").substr(40, 4), "...\x7F");
  EXPECT_EQ(DebugLogRow(12, "text"), "[00000000012]  text");
  EXPECT_EQ(DebugValueText(-1), "-1(0XFFFFFFFF)");
  EXPECT_EQ(DebugValueText(255), "255(0X000000FF)");
  // Zero is printed without the 0X prefix.
  EXPECT_EQ(DebugValueText(0), "0(00000000)");
}

TEST(DebugWindows, OpenKeepsThePlaceWithinTheScreen) {
  DebugWindows d;
  d.places.v[1] = 5000;
  d.places.v[2] = 20;
  const DebugWindows::Rect r = d.Open(kDebWin, {1, 2, 300, 200}, 1920, 1020);
  // The stored 5000 is pulled back to 1920 - 16 = 1904 so a strip stays reachable. The width has
  // no stored entry and comes from the default rectangle.
  EXPECT_EQ(r.left, 1904);
  EXPECT_EQ(r.top, 20);
  EXPECT_EQ(r.width, 300);
  EXPECT_EQ(d.places.v[0], 1);
  // Closing clears the open flag but stores the rectangle, so the next opening finds the place
  // again.
  d.Close(kDebWin, {10, 11, 12, 13});
  EXPECT_EQ(d.places.v[0], 0);
  EXPECT_EQ(d.places.v[4], 13);
  // The palette window keeps no size: its entries 18 on belong to the variables window.
  d.Close(kPaletteWin, {5, 6, 7, 8});
  EXPECT_EQ(d.places.v[17], 6);
  EXPECT_EQ(d.places.v[18], kFileLocUnset);
}

// Binary mode keeps \r\n as written; a file that can't be opened gives an empty string.
std::string Read(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(DebugWindows, PrintsOpenTheLogAndTheTableIsWrittenBack) {
  auto run = test::StartScript("_debug_print \"a $AR1\"\n_debug_print_value \"v=\", -2\nend");
  const std::filesystem::path folder = run.engine->files().programFolder;
  ASSERT_FALSE(folder.empty());
  // The table says closed with a left edge of 5000, so the flag and the 1904 found later can only
  // come from the prints.
  run.dir->Write("FILELOC.TXT", std::string("0\r\n5000\r\n"));
  run.engine->dialogs().debug.Load(folder, {});
  run.Continue(3);
  const DebugWindows& d = run.engine->dialogs().debug;
  ASSERT_EQ(d.log.lines().size(), 2u);
  EXPECT_EQ(d.log.lines()[0], "a 0");
  EXPECT_EQ(d.log.lines()[1], "v=-2(0XFFFFFFFE)");
  EXPECT_TRUE(d.open[kDebWin]);
  run.engine->ShutDown();
  // The log opened within reach (the desktop's width less 16), and that is where it was.
  EXPECT_EQ(Read(folder / "FILELOC.TXT").substr(0, 3 + 6), "1\r\n1904\r\n");

  // Without the file nothing is written.
  auto none = test::RunScript("_debug_print \"x\"\nend");
  const std::filesystem::path other = none.engine->files().programFolder;
  none.engine->ShutDown();
  EXPECT_FALSE(std::filesystem::exists(other / "FILELOC.TXT"));
}

TEST(DebugWindows, WindowsReopenedAtStartAreKeptWithinReach) {
  auto run = test::StartScript("end");
  const std::filesystem::path folder = run.engine->files().programFolder;
  run.dir->Write("FILELOC.TXT", std::string("1\r\n5000\r\n5000\r\n300\r\n200\r\n"));
  run.engine->dialogs().LoadDebugWindows(folder, {});
  const DebugView v = run.engine->dialogs().BuildDebugView();
  EXPECT_TRUE(v.windows[kDebWin].open);
  EXPECT_EQ(v.windows[kDebWin].left, 1904);  // the desktop's width less 16
  // The stored top of 5000 has to come back onto the screen as well.
  EXPECT_LT(v.windows[kDebWin].top, 1080);
  run.engine->ShutDown();
  EXPECT_EQ(Read(folder / "FILELOC.TXT").substr(0, 3 + 6), "1\r\n1904\r\n");
}

TEST(DebugWindows, AReadOnlyGameWritesIntoTheWritableRoot) {
  test::TempDir game, data;
  game.Write("FILELOC.TXT", std::string("1\n"));
  DebugWindows d;
  d.Load(game.path(), data.path());
  EXPECT_TRUE(d.open[kDebWin]);
  EXPECT_EQ(d.Save(), "");
  EXPECT_EQ(Read(data.path() / "FILELOC.TXT").substr(0, 3), "1\r\n");
  EXPECT_EQ(Read(game.path() / "FILELOC.TXT"), "1\n");
  // The written copy is read first next time.
  d.places.v[0] = 0;
  EXPECT_EQ(d.Save(), "");
  DebugWindows again;
  // The game's own file still says 1, so a closed window proves that the writable copy was read.
  again.Load(game.path(), data.path());
  EXPECT_FALSE(again.open[kDebWin]);
  // A folder of that name is no table.
  std::filesystem::remove(data.path() / "FILELOC.TXT");
  std::filesystem::remove(game.path() / "FILELOC.TXT");
  std::filesystem::create_directory(game.path() / "FILELOC.TXT");
  DebugWindows folder;
  folder.Load(game.path(), {});
  // Both files were removed first, so the folder is the only thing found under that name.
  EXPECT_FALSE(folder.places.loaded);
}

}  // namespace
}  // namespace m32vn
