// The message font and the "mes lib" instructions: fonts, anti-aliasing, direct text
// output, font lists, the at-once display and the any-input wait.
#include <algorithm>
#include <string>

#include "base/cp932.h"
#include "formats/cell_text.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/text_expand.h"
#include "text/glyphs.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

// Both names are held as CP932 bytes, the encoding of the names in fontList, so EnumFonts can
// compare them byte for byte.
const std::string kGothic = Sjis("ＭＳ ゴシック");
const std::string kMincho = Sjis("ＭＳ 明朝");

GlyphRenderer& Renderer(Engine& e) { return e.text().renderer(); }

// A new message font; a face that fits at no size is reported and the gothic face stays.
void NewMessageFont(Engine& e, int32_t size, int32_t antialias, std::string_view face) {
  // A failure is reported but does not end the instruction. The kanji window is cleared on both
  // paths.
  if (!Renderer(e).CreateMessageFont(size, antialias, face)) e.ReportError(Sjis("フォントが選べません"));
  Renderer(e).ClearKanjiWindow();
}

// The kind packs two choices: 2 and above turns anti-aliasing on, and an odd number picks mincho.
// Kind 3 therefore gives anti-aliasing 1 with mincho, and kind 2 gives anti-aliasing 1 with
// gothic.
Flow SetMesFont(Engine& e) {
  Machine& m = e.m;
  const int32_t size = m.ReadValue();
  // The kind may be left out of the instruction, so it is read only when another operand follows.
  // Left out, it counts as 0, plain gothic.
  const int32_t kind = m.MoreOperands() ? m.ReadValue() : 0;
  // Any other kind, a negative one included, leaves the font as it is and drops the size just
  // read. The kanji window is still cleared, as it is after a new font.
  if (kind >= 0 && kind <= 3) NewMessageFont(e, size, kind >= 2 ? 1 : 0, kind % 2 == 0 ? kGothic : kMincho);
  else Renderer(e).ClearKanjiWindow();
  return Flow::kContinue;
}

// --- "mes lib" ---------------------------------------------------------------------------

Flow MesAtOnce(Engine& e) {
  // Both operands are read before the slot is tested. LayOutAtOnce is handed only the engine, so
  // BeginMessage has to put the slot and text in place first.
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  const char* text = m.ReadString();
  if (SlotAt(e, slot) == nullptr) return RefuseNumber(e, " の slot 番号が異常です", slot);
  BeginMessage(e, slot, text);
  LoadSpeed(e);
  LayOutAtOnce(e);
  return Flow::kContinue;
}

Flow SetMesAntialias(Engine& e) {
  Machine& m = e.m;
  // Declarators in one declaration are evaluated from left to right, so level is read before
  // value. Moving the two reads into the arguments of a single call would lose that order.
  const int32_t level = m.ReadValue(), value = m.ReadValue();
  if (level == 0) Renderer(e).SetAntialias(value);
  else Renderer(e).weights().SetLevel(level, value);
  return Flow::kContinue;
}

// Level 0 hands back the switch value itself, not reduced to 0 or 1. For other levels LevelBlends
// may give no answer, and then the variable keeps its old value.
Flow GetMesAntialias(Engine& e) {
  Machine& m = e.m;
  const int32_t var = m.ReadVarIndex(), level = m.ReadValue();
  if (level == 0) m.vars.Set(var, Renderer(e).antialias());
  else if (auto blends = Renderer(e).weights().LevelBlends(level)) m.vars.Set(var, *blends ? 1 : 0);
  return Flow::kContinue;
}

// This font serves DrawDirectText alone and is apart from the message font, so the kanji window is
// not cleared here.
Flow CreateTextFont(Engine& e) {
  Machine& m = e.m;
  const int32_t size = m.ReadValue(), face = m.ReadValue();
  Renderer(e).CreateDirectTextFont(size, face);
  return Flow::kContinue;
}

// One body serves both _text_out and _text_out_surface. The flag decides only whether the drawn
// rectangle is also shown.
template <bool kShow>
Flow TextOut(Engine& e) {
  Machine& m = e.m;
  // The reads follow the operand string "VVVVRRS": four values, two variable numbers, then the
  // text. Changing their order would give each name another operand's data.
  const int32_t slot = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue(), colour = m.ReadValue();
  const int32_t wv = m.ReadVarIndex(), hv = m.ReadVarIndex();
  const std::string text = ExpandText(m, m.ReadString());
  WinSlot* s = SlotAt(e, slot);
  // All operands have been read by now, and nothing has been drawn. On refusal the width and
  // height variables keep their old contents.
  if (s == nullptr || !s->hasSurface()) return RefuseNumber(e, " の slot 番号が異常です", slot);
  const Extent ext =
      Renderer(e).DrawDirectText(s->surface, e.gfx().sourcePalette, text, x, y, static_cast<uint32_t>(colour));
  // The rectangle is the extent DrawDirectText reported, the same one stored in the two variables,
  // so the script learns exactly the area that was shown.
  if (kShow) ShowRect(e, slot, x, y, ext.w, ext.h);
  m.vars.Set(wv, ext.w);
  m.vars.Set(hv, ext.h);
  return Flow::kContinue;
}

// The window is cleared whatever the face code was, even one for which SelectMessageFace changes
// nothing.
Flow SelectMesFont(Engine& e) {
  const int32_t face = e.m.ReadValue();
  Renderer(e).SelectMessageFace(face);
  Renderer(e).ClearKanjiWindow();
  return Flow::kContinue;
}

// The list is built anew on each call, so font numbers a script kept from an earlier call may name
// other fonts afterwards.
Flow EnumFonts(Engine& e) {
  std::vector<std::string>& list = e.text().fontList;
  list.clear();
  // The limit of 64 applies before this filter, so the list can end up shorter than 64 even when
  // more faces are installed. The returned vector lives until the loop ends, which lets its names
  // be moved out.
  for (std::string& name : Renderer(e).fonts().FixedPitchFaces(64))
    if (name != kGothic && name != kMincho && !name.starts_with("@")) list.push_back(std::move(name));
  e.text().fontListFilled = true;
  return Flow::kContinue;
}

// Names must match byte for byte, with no folding of case or width. The search stops at the first
// match, and an empty list gives -1.
Flow FindFont(Engine& e) {
  Machine& m = e.m;
  const int32_t var = m.ReadVarIndex(), sv = m.ReadValue();
  auto at = StrVarStart(e, sv);
  // Without a valid string variable the script stops here, before the result variable is written.
  if (!at) return Flow::kStopped;
  const std::string_view wanted = CellText(m.vars).TextAt(*at, 256);
  const std::vector<std::string>& list = e.text().fontList;
  int32_t found = -1;
  for (size_t i = 0; i < list.size() && found < 0; ++i)
    if (list[i] == wanted) found = static_cast<int32_t>(i);
  m.vars.Set(var, found);
  return Flow::kContinue;
}

Flow GetFontName(Engine& e) {
  Machine& m = e.m;
  const int32_t var = m.ReadVarIndex(), index = m.ReadValue(), sv = m.ReadValue();
  auto at = StrVarStart(e, sv);
  if (!at) return Flow::kStopped;
  const std::vector<std::string>& list = e.text().fontList;
  // The sign is tested before the cast, since a negative index would turn into a huge size_t. On
  // -1 the string variable is left untouched.
  if (index < 0 || static_cast<size_t>(index) >= list.size()) {
    m.vars.Set(var, -1);
    return Flow::kContinue;
  }
  // A name longer than the string variable is cut to it, never inside a character.
  std::string name = list[static_cast<size_t>(index)].substr(0, 255);
  // The cut at 255 bytes can fall between the halves of a double-byte character. If the last byte
  // kept is a lead byte it goes too, leaving 254 bytes. Names from FixedPitchFaces are at most 255
  // bytes long and so arrive here whole.
  if (!name.empty() && IsLeadAt(name, name.size() - 1)) name.pop_back();
  CellText(m.vars).PutText(*at, name);
  m.vars.Set(var, 0);
  return Flow::kContinue;
}

// Unlike SetMesFont, which passes only 0 or 1, this hands the anti-aliasing operand on as read,
// and it takes any face name rather than one of two.
Flow CreateMesFont(Engine& e) {
  Machine& m = e.m;
  const int32_t size = m.ReadValue(), antialias = m.ReadValue();
  const std::string face = ExpandText(m, m.ReadString());
  NewMessageFont(e, size, antialias, face);
  return Flow::kContinue;
}

// Only the face changes. Size and switch come back from the renderer, so an anti-aliasing switch
// set earlier through SetMesAntialias is applied to this new font.
Flow SetMesFontFace(Engine& e) {
  const std::string face = ExpandText(e.m, e.m.ReadString());
  NewMessageFont(e, Renderer(e).lastSize(), Renderer(e).antialias(), face);
  return Flow::kContinue;
}

// clang-format off
const SubcommandInfo kMesLib[] = {
    {0, "_mes_at_once", "VS", &MesAtOnce, {"slot, text", "Shows a message all at once", "slot: the slot whose text area shows it\ntext: expanded, then laid out as _mes does, drawn whole without waits and not shown; it stops at a full page or a wait mark"}},
    {1, "_set_mes_antialias", "VV", &SetMesAntialias, {"level, value", "Sets text anti-aliasing", "level: 0 the anti-aliasing switch; 1-4 the weight of every 2x2 pattern with that many pixels covered\nvalue: for level 0, not 0 on and 0 off (the font is not made again); for 1-4, the background's share in 256ths, 0 solid text colour"}},
    {2, "_get_mes_antialias", "RV", &GetMesAntialias, {"var, level", "Reads text anti-aliasing", "var: a variable: for level 0 gets the switch as last set (not 0 on, 0 off); for 1-4 gets 1 when that level's weight blends (not 0), else 0; other levels leave it\nlevel: 0 the switch, 1-4 the weight of patterns with that many pixels covered"}},
    {3, "_create_text_font", "VV", &CreateTextFont, {"size, face_code", "Creates the font for direct text drawing", "size: the character height in pixels\nface_code: 0 gothic, 1 mincho"}},
    {4, "_text_out", "VVVVRRS", &TextOut<true>, {"slot, x, y, colour, width_var, height_var, text", "Draws text at a point and shows it", "slot: drawn into\nx: left\ny: top\ncolour: 0x00BBGGRR, not a palette index\nwidth_var: receives the text's width\nheight_var: receives its height\ntext: expanded; drawn with _create_text_font's font on a clear background, then the rectangle shown when the slot is"}},
    {5, "_text_out_surface", "VVVVRRS", &TextOut<false>, {"slot, x, y, colour, width_var, height_var, text", "Draws text at a point without showing it", "slot: drawn into\nx: left\ny: top\ncolour: 0x00BBGGRR, not a palette index\nwidth_var: receives the text's width\nheight_var: receives its height\ntext: expanded; drawn with _create_text_font's font"}},
    {6, "_wait_any_input", "", &WaitInMode<wait::kAnyInput>, {"", "Waits for any input"}},
    {7, "_wait_avi_or_click", "", &WaitInMode<wait::kVideoOrClick>, {"", "Waits until the movie ends or a click"}},
    {8, "_select_mes_font", "V", &SelectMesFont, {"face_code", "Chooses the message font face", "face_code: 0 gothic, 1 mincho, other values change nothing; the font is made again at the last size and anti-aliasing"}},
    {9, "_enum_fonts", "", &EnumFonts, {"", "Lists the installed fonts"}},
    {10, "_find_font", "RV", &FindFont, {"result, string_variable", "Finds a font in the font list", "result: a variable: gets the number of the first listed font named as the string variable's text, -1 none (or the list not made by _enum_fonts)\nstring_variable: the string variable holding the face name"}},
    {11, "_get_font_name", "RVV", &GetFontName, {"result, index, string_variable", "Copies a font name of the list into a string variable", "result: a variable: 0 when the name was copied, -1 when index is outside the list\nindex: the font's number in the list, from 0\nstring_variable: the string variable that receives the name"}},
    {12, "_create_mes_font", "VVS", &CreateMesFont, {"size, anti_aliasing_mode, face", "Creates the message font with a face name", "size: the character height in pixels (the font is made smaller, then gothic, until three full-width characters fit in 3 x size by size)\nanti_aliasing_mode: not 0 drawn at twice the size and smoothed, 0 plain\nface: the face name, expanded"}},
    {13, "_set_mes_font_face", "S", &SetMesFontFace, {"face", "Changes the message font face", "face: the face name, expanded; made at the last size and anti-aliasing"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x0AE, "_set_mes_font", "Vv", &SetMesFont, {"size, kind", "Sets the message font size", "size: the character height in pixels (the font is made smaller until it fits)\nkind: 0 or left out gothic, 1 mincho, 2 gothic anti-aliased, 3 mincho anti-aliased; other values make no font"}},
    {0x0E7, "_mes_lib", "", &RunLibrary, {"", "Library of message, font and text commands"}, kMesLib, "mes lib"},
};
// clang-format on

}  // namespace

// The span points into a constant table with static storage, so it stays valid for the whole run.
// The _mes_lib row carries kMesLib, through which RunLibrary reaches the subcommands.
std::span<const OpcodeInfo> FontOpcodes() { return kRows; }

}  // namespace m32vn
