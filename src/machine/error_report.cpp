/*
 * Finds the English sentence for an engine message by looking for known phrases in it, in table
 * order, and returning the sentence beside the first one found.
 */
#include "machine/error_report.h"

#include <utility>

namespace m32vn {

// The search compares bytes, so the message must be UTF-8 like the table, and ASCII phrases such
// as "overflow" match in lower case only.
std::string EnglishReason(std::string_view message) {
  // The more particular phrases first: "の memory が確保できません" before "できません".
  static constexpr std::pair<const char*, const char*> kPhrases[] = {
      {"未定義命令です", "the instruction is not defined, or not built in this engine"},
      {"の色数が違います", "the picture's colour depth does not match the window slot's"},
      {"命令の長さが異常です", "an instruction's length is wrong: the script is damaged"},
      {"overflow", "a stack overflowed: calls or waits are nested too deep"},
      {"underflow", "a stack underflowed: a return or end without its call"},
      {"memory が確保できません", "there was not enough memory"},
      {"メモリーが確保できません", "there was not enough memory"},
      {"画面が確保できません", "a window surface could not be created"},
      {" が open できません", "a file could not be opened: it is missing from the game folder and its archives"},
      {" が読み込めません", "a file could not be read"},
      {" が create できません", "a file could not be created"},
      {" が書き込めません", "a file could not be written"},
      {"値が高すぎます", "a value is too high"},
      {"範囲", "a value is out of range"},
      {"に失敗しました", "an operation failed"},
      {"が失敗しました", "an operation failed"},
      {"できません", "an operation could not be done"},
  };
  // A message ending in " が open できません" also contains "できません"; the earlier row wins, so the
  // missing file is named.
  for (const auto& [phrase, english] : kPhrases)
    if (message.find(phrase) != std::string_view::npos) return english;
  // An empty message ends here too, since no phrase is empty.
  return "the script stopped on an error it reported";
}

}  // namespace m32vn
