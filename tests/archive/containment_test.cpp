// A game folder with planted links (to the whole host, to a folder beside the game, to
// a file outside as a final component): scripts that write, rename, read and list
// through them change and learn nothing outside, with and without a writable location
// of its own, while a link that stays inside the game keeps working.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "formats/file_layer.h"
#include "shell/assembly.h"
#include "support/script_run.h"
#include "support/tree_snapshot.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;
using test::RunSettings;
using test::ScriptRun;
using test::Slurp;
using test::Snapshot;
using test::StartScript;
using test::TempDir;

// The bait for the link tests: an outside folder with two known files, and the links that lead to
// it. The folder belongs to this object, so it has to outlive the script run that is checked
// against it.
struct Planted {
  TempDir outside;      // what the game must not reach
  std::string viaRoot;  // the outside folder as a game name through the link to "/"

  Planted() {
    outside.Write("secret.txt", "SECRET");
    outside.Write("victim.txt", "VICTIM");
    // The temporary path is absolute, so it can follow "root" directly: /tmp/abc becomes
    // root/tmp/abc, which the link to "/" leads back to /tmp/abc.
    viaRoot = "root" + outside.path().string();
  }
  void Into(const fs::path& game) const {
    fs::create_directory_symlink("/", game / "root");
    // A relative target is resolved from the folder that holds the link, so this relies on the
    // game folder and the outside folder having the same parent.
    fs::create_directory_symlink(fs::path("..") / outside.path().filename(), game / "saves");
    fs::create_symlink(outside.path() / "secret.txt", game / "secret.lnk");
    fs::create_directory(game / "sub");
    // The harmless counterpart: its target is the game's own sub folder, so names through it are
    // expected to work.
    fs::create_directory_symlink("sub", game / "inner");
    std::ofstream(game / "mine.txt") << "MINE";
  }
  std::string Name(const std::string& s) const {
    std::string out = s;
    // Each pass replaces one @OUT and searches again from the start, which ends because the
    // inserted path does not contain the marker itself.
    for (size_t at; (at = out.find("@OUT")) != std::string::npos;) out.replace(at, 4, viaRoot);
    return out;
  }
};

ScriptRun RunPlanted(const Planted& p, const std::string& source, const fs::path& data = {},
                     BoxPolicy boxes = BoxPolicy::Ok) {
  RunSettings s;
  s.writableRoot = data;
  s.boxes = boxes;
  ScriptRun run = StartScript(p.Name(source), s);
  // EXPECT rather than ASSERT, because gtest's fatal checks return without a value and this
  // function has to return the run.
  EXPECT_TRUE(run.started);
  // The game folder is known only once StartScript has returned, and the script's file access
  // happens in Continue, so the links have to be planted between the two.
  p.Into(run.dir->path());
  run.Continue(20);
  return run;
}

// Each instruction reports into a cell of its own. v[100] holds four bytes of "A", so one saved
// cell makes a file reading AAAA. The write to secret.lnk comes last because, with a separate
// writable location, it creates a file of that name, which could change the answers in v[9] and
// v[12]. v[20] marks that the end was reached.
constexpr const char* kWritesRenamesListings = R"(
    let v[100], 0x41414141
    _save_reg v[100], 1, "@OUT/made.dat", v[1]
    _save_reg v[100], 1, "saves/made.dat", v[2]
    _save_game "saves/G.DAT", v[4]
    _rename_file v[5], "saves/victim.txt", "stolen.txt"
    _rename_file v[6], "secret.lnk", "stolen2.txt"
    _rename_file v[7], "mine.txt", "saves/mine.txt"
    _rename_file v[8], "@OUT/victim.txt", "stolen3.txt"
    _exist_file v[9], "secret.lnk"
    _exist_file v[10], "saves/victim.txt"
    _find_first_file v[11], "saves/*.*"
    _find_first_file v[12], "*.lnk"
    _find_first_file v[13], "root/*.*"
    _save_reg v[100], 1, "inner/ok.dat", v[14]
    _exist_file v[15], "inner/ok.dat"
    _exist_file v[16], "@OUT/secret.txt"
    _save_reg v[100], 1, "secret.lnk", v[3]
    let v[20], 1
    end)";

TEST(ContainmentTest, PlantedLinksReachNothingOutside) {
  for (bool dataDir : {false, true}) {
    SCOPED_TRACE(dataDir ? "with a writable location of its own" : "writing into the game folder");
    Planted p;
    TempDir data;
    const auto before = Snapshot(p.outside.path());
    ScriptRun run = RunPlanted(p, kWritesRenamesListings, dataDir ? data.path() : fs::path());
    // Checked first and fatally: a cell the script did not get to reads 0, which the checks for
    // absent files below would accept.
    ASSERT_EQ(run.cell(20), 1);
    // For saves and renames 1 means failure, while for the existence and listing calls 0 means
    // nothing was found.
    for (int failed : {1, 2, 4, 5, 6, 7, 8}) EXPECT_EQ(run.cell(failed), 1) << "v[" << failed << "]";
    // The name of the final link is refused in the game folder; a writable location of
    // its own takes a new file of that name, which overlays the link.
    EXPECT_EQ(run.cell(3), dataDir ? 0 : 1);
    for (int absent : {9, 10, 11, 12, 13, 16}) EXPECT_EQ(run.cell(absent), 0) << "v[" << absent << "]";
    // The control pair: the save through the inner link succeeds with 0, and the file is then
    // found with 1.
    EXPECT_EQ(run.cell(14), 0);
    EXPECT_EQ(run.cell(15), 1);
    EXPECT_EQ(Snapshot(p.outside.path()), before);
    const fs::path game = run.dir->path(), written = dataDir ? data.path() : game;
    EXPECT_EQ(Slurp(game / "mine.txt"), "MINE");
    // In the game folder the write follows the link and lands in sub; a separate writable location
    // has no such link, so the file lands in a folder really called inner.
    EXPECT_EQ(Slurp(written / (dataDir ? "inner" : "sub") / "ok.dat"), "AAAA");
    // Both places are searched, since a rename that wrongly succeeded could have put its result in
    // either.
    for (const char* stolen : {"stolen.txt", "stolen2.txt", "stolen3.txt"}) {
      EXPECT_FALSE(fs::exists(game / stolen)) << stolen;
      EXPECT_FALSE(fs::exists(data.path() / stolen)) << stolen;
    }
    // is_symlink looks at the link itself and not at its target, so this fails if the link was
    // renamed away or replaced by a regular file.
    EXPECT_TRUE(fs::is_symlink(game / "secret.lnk"));
  }
}

TEST(ContainmentTest, ReadsCopiesAndTimesThroughPlantedLinksFail) {
  const char* reads[] = {"_load_file_part v[100], 0, 0, \"%\"", "_load_reg v[100], \"%\"", "_text_load \"%\"",
                         "_set_file_time 2001, 2, 0, 3, 4, 5, 6, 0, \"%\"", "_copy_file_keep_time \"%\", \"copy.txt\""};
  // A link as the last part, a linked folder, the way through "/", and the first name in capitals,
  // which covers a lookup that ignores case.
  const char* names[] = {"secret.lnk", "saves/secret.txt", "@OUT/secret.txt", "SECRET.LNK"};
  for (bool dataDir : {false, true}) {
    for (const char* read : reads) {
      for (const char* name : names) {
        std::string op = read;
        op.replace(op.find('%'), 1, name);
        SCOPED_TRACE(op + (dataDir ? " with --data-dir" : ""));
        // Fresh folders for each combination, 2 x 5 x 4 = 40 runs, so that one case cannot leave
        // files behind for the next.
        Planted p;
        TempDir data;
        const auto before = Snapshot(p.outside.path());
        ScriptRun run =
            RunPlanted(p, op + "\nlet v[1], 1\nend\n", dataDir ? data.path() : fs::path(), BoxPolicy::Cancel);
        // With the Cancel policy a refused read ends the script, so the let after it does not run
        // and v[1] stays 0. The Ok policy of the test above lets the script go on after its
        // failures.
        EXPECT_EQ(run.cell(1), 0);
        EXPECT_TRUE(run.stopped());
        // Cells are little-endian: the bytes 53 45 43 52 of the secret file would read as this
        // number if a load had got through.
        EXPECT_NE(run.cell(100), 0x52434553);  // "SECR"
        EXPECT_EQ(Snapshot(p.outside.path()), before);
        EXPECT_FALSE(fs::exists(run.dir->path() / "copy.txt"));
        EXPECT_FALSE(fs::exists(data.path() / "copy.txt"));
      }
    }
  }
}

TEST(ContainmentTest, ALinkInsideTheGameReadsTheFileItNames) {
  Planted p;
  // The two reads cover both shapes of link: a linked folder in the middle of the path and a link
  // as the last part. The files they name are created below, before Continue.
  ScriptRun run = StartScript("_load_file_part v[100], 0, 4, \"inner/in.txt\"\n_load_reg v[101], \"alias.txt\"\nend\n");
  ASSERT_TRUE(run.started);
  p.Into(run.dir->path());
  // Written under its real folder and read by the script as inner/in.txt.
  run.dir->Write("sub/in.txt", "INSI");
  fs::create_symlink("sub/in.txt", run.dir->path() / "alias.txt");
  run.Continue(20);
  EXPECT_FALSE(run.stoppedByError());
  EXPECT_EQ(run.cell(100), 0x49534E49);  // "INSI"
  EXPECT_EQ(run.cell(101), 0x49534E49);
}

TEST(ContainmentTest, TheRegistryInTheWritableLocationIsOffLimits) {
  TempDir game, data;
  HeadlessPlatform platform;
  // No script runs here; the file layer of an assembled engine is called directly.
  auto engine = AssembleEngine(platform, Configuration::Defaults());
  FileLayer& files = engine->files();
  files.paths().SetRoot(game.path());
  files.writableRoot = data.path();
  files.reservedFiles = {data.path() / "registry.txt"};
  data.Write("registry.txt", "kept");
  const std::vector<uint8_t> bytes{'x'};
  EXPECT_FALSE(files.SaveFileData("registry.txt", bytes, false));
  // The same reserved file in capitals: a different spelling must not get round the reservation.
  EXPECT_FALSE(files.SaveFileData("REGISTRY.TXT", bytes, false));
  // Shows that the refusals come from the reservation and not from a folder that takes no files.
  EXPECT_TRUE(files.SaveFileData("other.txt", bytes, false));
  EXPECT_EQ(Slurp(data.path() / "registry.txt"), "kept");
}

}  // namespace
}  // namespace m32vn
