// The text hook writes the pages it is given only while the player has it switched on
// (the engine menu), one UTF-8 line each.
#include "shell/text_hook.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "base/cp932.h"
#include "platform/headless.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using test::TempDir;

TEST(TextHook, WritesPagesOnlyWhileSwitchedOn) {
  TempDir d;
  const auto file = d.path() / "pages.txt";
  HeadlessPlatform p;
  EXPECT_FALSE(p.textHookOn());
  {
    TextHookWriter w(file.string(), p);
    ASSERT_TRUE(w.ok());
    w.Page(Sjis("一頁目"));
    p.SetTextHookOn(true);
    w.Page(Sjis("二頁目\n二行目"));
    p.SetTextHookOn(false);
    w.Page(Sjis("三頁目"));
    p.SetTextHookOn(true);
    w.Page(Sjis("四頁目"));
  }
  std::ifstream in(file, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "二頁目 二行目\n四頁目\n");
  TextHookWriter nowhere((d.path() / "missing" / "x.txt").string(), p);
  EXPECT_FALSE(nowhere.ok());
  nowhere.Page("a");  // nothing to write to, and no crash
}

}  // namespace
}  // namespace m32vn
