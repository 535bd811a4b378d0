// A translator's text and the engine's text. The engine's text operands are code page
// 932 bytes in which some plain characters are controls: in message text "-", "/", "_"
// and "|" break lines, set tabs and line starts, "$" starts an escape and a backquote
// includes a string variable. A translator writes plain text with a small notation for
// the escapes (docs/translation.md); this converter turns the engine's bytes into that
// notation and back, per kind of operand, so that every character a translator writes
// is drawn as written and every escape written on purpose is kept.
//
// The notation (UTF-8):
//   a line break (message text)        "\n"  for "-" (the line starts at the area's edge)
//   a line break keeping the indent    {/}   for "/"
//   the line start set here            {|}   for "|"
//   a tab                              {tab} for "_"
//   a page wait                        {wait} for "$H0"
//   any other escape or a variable     {$...} and {`...}, written as the engine has them:
//                                      {$S10}, {$W500}, {$C0=250}, {$AR5}, {`3}
//   a byte that is no character        {xHH}
//   a literal "{"                      {{
// Everything else is the character itself.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

enum class TextKind {
  kMessage,   // expanded keeping the marks, then laid out in a message area (_mes)
  kExpanded,  // expanded (file names, choice items, string values, captions)
  kRaw,       // taken as written (the _raw string commands)
};

// The kind of the text operands of a command, by its name.
TextKind TextKindOfCommand(std::string_view command);

// The engine's bytes in the notation. Encoding the result gives back the same bytes.
std::string EngineTextToNotation(std::string_view engine, TextKind kind);

struct EncodedText {
  std::string engine;  // code page 932
  bool ok = true;
  // When not ok: the first character code page 932 cannot hold, and its column (counted
  // in characters from 1, on its line of the text).
  std::string badCharacter;
  size_t line = 1, column = 0;
};
// A text in the notation in the engine's form that draws it.
EncodedText NotationToEngineText(std::string_view notation, TextKind kind);

// A translation for a text operand whose engine bytes are `engine`: its engine form, when
// the original it was written for (in the notation) is still the operand's text.
struct AppliedText {
  enum Fit { kApplied, kStale, kUnholdable } fit = kApplied;
  EncodedText text;
};
AppliedText ApplyTranslation(std::string_view engine, TextKind kind, std::string_view original,
                             std::string_view translation);

// The bytes the engine has room for in one text of a kind, its NUL included: the message
// buffer, or the expansion's buffer.
size_t TextCapacity(TextKind kind);

// The escapes and variables of a text in the notation ({wait}, {$S10}, {`3} …), in
// order: what a translation must keep of its original.
std::vector<std::string> NotationMarks(std::string_view notation, TextKind kind);

}  // namespace m32vn
