/*
 * Stops the machine with a message quoting a number an instruction cannot use, and turns string
 * variable numbers into byte offsets.
 */
#include "machine/handler_util.h"

#include <cstdio>
#include <string>

namespace m32vn {

Flow RefuseNumber(Engine& e, const char* whatUtf8, int64_t number) {
  const OpcodeInfo* row = e.opcodes().Find(e.m.currentOpcode);
  std::string text = row != nullptr ? row->name : "?";
  text += whatUtf8;
  text += "(" + std::to_string(number) + ")";
  return e.FatalUtf8(text);
}

std::optional<int64_t> StrVarStart(Engine& e, int32_t s) {
  if (s < 0 || s >= kStrVarCount) {
    RefuseNumber(e, " の文字列変数番号が異常です", s);
    return std::nullopt;
  }
  return e.m.strVars.ByteOffset(s);
}

Flow FatalNumber(Engine& e, const char* formatUtf8, int64_t number) {
  char text[256];
  // Text beyond 255 bytes is cut; the number is narrowed to int to match %d.
  std::snprintf(text, sizeof text, formatUtf8, static_cast<int>(number));
  return e.FatalUtf8(text);
}

}  // namespace m32vn
