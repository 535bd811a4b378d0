// The 19 configuration values a game carries (code page 932 text).
#pragma once
#include <array>
#include <cstdint>
#include <string>

namespace m32vn {

enum ConfigLine : int {
  kCfgCaption = 1,
  kCfgScreenWidth,
  kCfgScreenHeight,
  kCfgSavedCells,
  kCfgExtraCells,
  kCfgStartScript,
  kCfgArchiveMode,
  kCfgArchiveDirectory,
  kCfgArchiveTags,
  kCfgInstallRegistry,
  kCfgGlyphWidth,
  kCfgGlyphHeight,
  kCfgVersionFile,
  kCfgChoiceWidth,
  kCfgChoiceHeight,
  kCfgDiscRegistry,
  kCfgPromptCaption,
  kCfgPromptText,
  kCfgMutexName,
};

struct Configuration {
  std::array<std::string, 20> lines;  // index 1..19

  // The values an engine has before any game configuration is read.
  static Configuration Defaults();

  const std::string& operator[](int line) const { return lines[static_cast<size_t>(line)]; }
  std::string& operator[](int line) { return lines[static_cast<size_t>(line)]; }
  // The C library's decimal conversion: leading digits, none gives 0.
  int32_t Number(int line) const;
  // The same without cutting to 32 bits (counts that must be checked before use).
  int64_t WideNumber(int line) const;
};

}  // namespace m32vn
