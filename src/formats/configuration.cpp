/*
 * Supplies the starting text of the configuration lines and parses a line as a number when asked.
 * Values stay text until then; a line that Defaults does not set is an empty string, which reads
 * as 0.
 */
#include "formats/configuration.h"

#include <cstdlib>

#include "base/cp932.h"

namespace m32vn {

Configuration Configuration::Defaults() {
  Configuration c;
  c[kCfgCaption] = "m32vn";
  c[kCfgScreenWidth] = "800";
  c[kCfgScreenHeight] = "600";
  c[kCfgSavedCells] = "42000";
  c[kCfgExtraCells] = "30096";
  c[kCfgStartScript] = "INIT.SO4";
  c[kCfgArchiveMode] = "DEBUG";
  c[kCfgArchiveTags] = "NOVA26.TAG";
  c[kCfgGlyphWidth] = "1632";
  c[kCfgGlyphHeight] = "1204";
  c[kCfgVersionFile] = "NOVA26.VER";
  c[kCfgChoiceWidth] = "1632";
  c[kCfgChoiceHeight] = "1204";
  c[kCfgPromptCaption] = "m32vn";
  c[kCfgPromptText] = Sjis("【ＧＡＭＥＤＩＳＣ】を入れてください(ドライブを指定して下さい)");
  c[kCfgMutexName] = "M32VN_NOVA26_MAIN";
  return c;
}

// strtoll stops at the 64-bit limits on overflow, so an oversized count stays large and can still
// be rejected.
int64_t Configuration::WideNumber(int line) const { return std::strtoll((*this)[line].c_str(), nullptr, 10); }

int32_t Configuration::Number(int line) const { return static_cast<int32_t>(std::atol((*this)[line].c_str())); }

}  // namespace m32vn
