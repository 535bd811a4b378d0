#include "text/message.h"

#include <algorithm>
#include <cstring>

#include "base/cp932.h"
#include "formats/snapshot_table.h"
#include "graphics/animation.h"
#include "graphics/effects.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"
#include "text/text_system.h"

namespace m32vn {
namespace {

constexpr int32_t kStyleCell = 1017;  // 1017-1023: colour .. speed
constexpr int32_t kSpeedCell = 1023;
// The characters a step may draw at speed 0 or after FlushText, and the cap for negative speeds.
// Text beyond it is left for the next step.
constexpr int32_t kFlushChars = 10000;

MessageState& State(Engine& e) { return e.text().message; }

// kDrawn is also returned at the end of the text, so callers need AtEnd to tell the two apart.
enum class Layout { kDrawn = 0, kFull = 1, kWaitMark = 2, kPause = 3 };

// A position past the buffer counts as the end too, so layout stops even if no NUL is found.
bool AtEnd(const MessageState& s) { return s.pos >= s.buffer.size() || s.buffer[s.pos] == 0; }
// Reads 0 past the buffer, which lets Escape look one byte ahead near its end.
uint8_t Byte(const MessageState& s, size_t at = 0) {
  return s.pos + at < s.buffer.size() ? static_cast<uint8_t>(s.buffer[s.pos + at]) : 0;
}
const char* Here(MessageState& s) { return s.buffer.data() + s.pos; }

// The number after an escape letter; false (the position left after what was read) when
// there is none.
bool Number(Engine& e, int32_t& value) {
  MessageState& s = State(e);
  const char* p = Here(s);
  const bool ok = ParseTextNumber(e.m.vars, p, value);
  s.pos = static_cast<size_t>(p - s.buffer.data());
  return ok;
}

// "n=v" of the "$C" and "$BR" escapes.
bool Assignment(Engine& e, int32_t& n, int32_t& v) {
  MessageState& s = State(e);
  // After a failure the position stays where reading stopped, and what follows is laid out as
  // ordinary text.
  if (!Number(e, n) || Byte(s) != '=') return false;
  ++s.pos;
  return Number(e, v);
}

// The "$" escapes. True when layout goes on with the next byte; otherwise `out` says what
// the step returns. A "$" before an unknown letter is dropped and the letter drawn, which
// `drawNext` says.
bool Escape(Engine& e, WinSlot& slot, Layout& out, bool& drawNext) {
  MessageState& s = State(e);
  ++s.pos;  // the "$"
  const uint8_t letter = Byte(s);
  const uint8_t upper = letter >= 'a' && letter <= 'z' ? static_cast<uint8_t>(letter - 32) : letter;
  int32_t n = 0, v = 0;
  switch (upper) {
    case '.':
    case 'O': ++s.pos; return true;
    case 'C':
      ++s.pos;
      // A malformed escape is skipped; a number outside the seven cells changes nothing.
      if (Assignment(e, n, v) && s.dry == nullptr) SetStyleOverride(e, n, v);
      return true;
    case 'B':
      if (Byte(s, 1) != 'R' && Byte(s, 1) != 'r') break;
      s.pos += 2;
      if (Assignment(e, n, v) && s.dry == nullptr) e.m.vars.Set(n, v);  // cells outside the array are not written
      return true;
    case 'H':
      ++s.pos;
      if (Number(e, n) && n == 0) {
        out = Layout::kWaitMark;
        return false;
      }
      return true;  // "$H" with another number means nothing here: it is passed over
    case 'M':
      ++s.pos;
      if (!Number(e, n) || s.dry != nullptr) return true;
      if (n == 0 || n == 2 || n == 4) ClearTextArea(e, s.slot);
      if (n == 1 || n == 2) HomeTextPen(e, slot);
      if (n == 3 || n == 4) PenToLineStart(e, slot);
      return true;
    case 'W':
      ++s.pos;
      if (!Number(e, n)) return true;
      if (s.dry == nullptr) e.m.timedWaitEnd = static_cast<uint32_t>(n);
      out = Layout::kPause;
      return false;
    default: break;
  }
  if (letter == 0) return true;  // a "$" at the very end: nothing to draw
  drawNext = true;
  return true;
}

// The cell of "あ", the unit of a column.
MessageGlyphs::Cell ColumnUnit(Engine& e) { return e.text().glyphs().MeasureChar("\x82\xA0"); }

// The pen of a text area seen along its lines and across them, so that one rule serves
// both writing directions: horizontally the pen runs right along a line and the lines go
// down; vertically it runs down a column and the columns go left.
struct Pen {
  WinSlot& t;
  bool vertical;

  int32_t& along() { return vertical ? t.textY : t.textX; }
  int32_t lineOrigin() const { return vertical ? t.textTop : t.textLeft; }
  int64_t lineEnd() const { return int64_t{lineOrigin()} + (vertical ? t.textHeight : t.textWidth); }
  // To the next line, `size` across from this one.
  void NextLine(int32_t size) {
    if (vertical) t.textX = Wrap(int64_t{t.textX} - size);
    else t.textY = Wrap(int64_t{t.textY} + size);
  }
  // Whether a line `size` across, at the pen's line, is inside the area.
  bool LineFits(int32_t size) const {
    return vertical ? int64_t{t.textX} - size >= int64_t{t.textLeft} - t.textWidth
                    : int64_t{t.textTop} + t.textHeight >= int64_t{t.textY} + size;
  }
};

// "-" (a new line from the area's edge) and "/" (a new line from the line start). In
// vertical writing "-" leaves the line start where it is.
Layout NewLine(Engine& e, Pen& pen, bool fromEdge) {
  MessageState& s = State(e);
  const int32_t size = pen.vertical ? ColumnUnit(e).width : e.text().glyphs().MeasureChar("-").height;
  if (!fromEdge) pen.along() = pen.t.lineStart;
  else if (pen.vertical) pen.along() = pen.lineOrigin();
  else pen.along() = pen.t.lineStart = pen.lineOrigin();
  pen.NextLine(size);
  if (s.dry != nullptr) ++s.dry->lines;
  s.lineWrapped = false;
  ++s.pos;
  if (AtEnd(s) || pen.LineFits(size)) return Layout::kDrawn;
  return Layout::kFull;
}

// "_": to the next multiple of the tab width from the area's edge.
void Tab(Pen& pen) {
  if (pen.t.tabWidth == 0) return;
  const int64_t tab = pen.t.tabWidth < 0 ? -int64_t{pen.t.tabWidth} : pen.t.tabWidth;
  const int64_t d = int64_t{pen.along()} - pen.lineOrigin();
  pen.along() = Wrap(pen.lineOrigin() + (d <= 0 ? 0 : (d + tab - 1) / tab * tab));
}

// A byte of a half-width word: what word wrap keeps together on a line.
bool WordByte(uint8_t c) { return c > 0x20 && c < 0x7F && c != '$' && c != '-' && c != '/' && c != '_' && c != '|'; }

// With word wrap, whether the word starting at the pen goes to the next line: it does
// not fit on this one but would fit on a line of its own (a longer word is broken where
// it must be, as without word wrap).
bool WordGoesDown(Engine& e, const Pen& pen, int32_t margin) {
  const MessageState& s = State(e);
  const char* text = s.buffer.data() + s.pos;
  if (!WordByte(static_cast<uint8_t>(text[0])) || (s.pos > 0 && WordByte(static_cast<uint8_t>(text[-1])))) return false;
  int64_t width = 0;
  for (const char* p = text; WordByte(static_cast<uint8_t>(*p)) && p < s.buffer.data() + s.buffer.size(); ++p)
    width += e.text().glyphs().MeasureChar(p).width;
  const int64_t end = pen.lineEnd() - margin;
  return pen.t.textX + width > end && pen.t.textX != pen.t.lineStart && pen.t.lineStart + width <= end;
}

// One character at the pen: wrapped to the next line when it passes the line's end (less
// the hanging margin, which 0x81 punctuation may use), or left for the next page when
// that line is outside the area.
Layout DrawCharacter(Engine& e, Pen& pen, bool immediate) {
  MessageState& s = State(e);
  WinSlot& t = pen.t;
  const char* text = Here(s);
  const MessageGlyphs::Cell cell = e.text().glyphs().MeasureChar(text);
  const int n = std::max(1, cell.bytes);
  const bool hangs = n == 2 && static_cast<uint8_t>(text[0]) == 0x81;
  const bool indent = n == 2 && t.indentChar != 0 && static_cast<uint8_t>(text[0]) == (t.indentChar & 0xFF) &&
                      static_cast<uint8_t>(text[1]) == (t.indentChar >> 8);
  // In vertical writing every character but 0x81 punctuation takes the cell of "あ".
  const MessageGlyphs::Cell box = pen.vertical && !hangs ? ColumnUnit(e) : cell;
  const int32_t alongSize = pen.vertical ? box.height : box.width;
  const int32_t acrossSize = pen.vertical ? box.width : box.height;
  const bool words = s.wordWrap && !pen.vertical;
  if (words && text[0] == ' ' && s.lineWrapped) {
    ++s.pos;  // a wrapped line does not start with a space
    return Layout::kDrawn;
  }
  const int32_t margin = hangs ? 0 : t.hangMargin;
  if (int64_t{pen.along()} + alongSize > pen.lineEnd() - margin || (words && WordGoesDown(e, pen, margin))) {
    pen.along() = t.lineStart;
    pen.NextLine(acrossSize);
    if (s.dry != nullptr) ++s.dry->lines;
    s.lineWrapped = words;
    if (words && text[0] == ' ') {
      if (!pen.LineFits(acrossSize)) return Layout::kFull;
      ++s.pos;
      return Layout::kDrawn;
    }
  }
  // The indent starts behind the bracket where it is drawn: taken before a wrap, a
  // bracket that wraps would put every later line at the old line's end.
  if (indent) t.lineStart = Wrap(int64_t{pen.along()} + (pen.vertical ? cell.height : cell.width));
  if (!pen.LineFits(acrossSize)) return Layout::kFull;
  if (s.dry == nullptr) {
    e.text().glyphs().DrawChar(s.slot, text, t.textX, t.textY, immediate, pen.vertical);
    s.pageText.append(text, static_cast<size_t>(n));
  } else if (!e.text().glyphs().HasGlyph(text) && s.dry->missing.find(std::string(text, n)) == std::string::npos) {
    s.dry->missing.append(text, static_cast<size_t>(n));
  }
  s.lineWrapped = false;
  s.pos += n;
  pen.along() = Wrap(int64_t{pen.along()} + alongSize);
  return Layout::kDrawn;
}

// One step of layout: escapes and control bytes are consumed until a character is drawn,
// the area is full, a wait mark or a pause is met, or the text ends.
Layout LayoutStep(Engine& e, bool immediate) {
  MessageState& s = State(e);
  WinSlot* slotPtr = SlotAt(e, s.slot);
  if (slotPtr == nullptr) {
    s.pos = s.buffer.size() - 1;
    return Layout::kDrawn;
  }
  Pen pen{*slotPtr, e.gfx().verticalText != 0};
  for (;;) {
    if (AtEnd(s)) return Layout::kDrawn;
    switch (Byte(s)) {
      case '$': {
        Layout out = Layout::kDrawn;
        bool drawNext = false;
        if (!Escape(e, pen.t, out, drawNext)) return out;
        if (drawNext) return DrawCharacter(e, pen, immediate);
        continue;
      }
      case '-':
      case '/':
        if (const Layout out = NewLine(e, pen, Byte(s) == '-'); out != Layout::kDrawn || AtEnd(s)) return out;
        continue;
      case '_':
        Tab(pen);
        ++s.pos;
        continue;
      case '|':
        pen.t.lineStart = pen.along();
        ++s.pos;
        continue;
      default: return DrawCharacter(e, pen, immediate);
    }
  }
}

// Undoes FlushText. TextStep calls it on each way out after layout has run, so a flush lasts for
// one step.
void RestoreSpeed(MessageState& s) {
  s.perStep = s.savedPerStep;
  s.skipTicks = s.savedSkipTicks;
}

// The characters of the page that just ended (or of the message's end) go to the text
// hook.
void PageLaidOut(Engine& e) {
  MessageState& s = State(e);
  if (s.pageText.empty()) return;
  e.player().PageShown(s.page, s.pageText);
  TextSink* sink = e.text().sink;
  if (sink != nullptr) {
    if (e.player().PageSkipped()) sink->SkippedPage(s.pageText);
    else sink->Page(s.pageText);
  }
  s.pageText.clear();
}

// A page the player skips is written at once.
void HurryPage(Engine& e) {
  if (e.player().SkipPage(State(e).page)) FlushText(e);
}

// The page a message instruction starts: its file, its offset, its first page.
void StartPage(Engine& e) {
  MessageState& s = State(e);
  const Level& level = e.m.levels[static_cast<size_t>(e.m.currentLevel)];
  s.page.script = level.name.empty() ? e.m.scriptFileName : level.name;
  s.page.offset = e.m.instructionStart;
  s.page.page = 0;
}

}  // namespace

// Speeds 1 to 7 draw 8 - v characters a step, so 1 gives seven and 7 gives one. Above 7 one
// character is drawn and v - 7 steps are skipped: 10 draws on every fourth step. Negative values
// go on upwards, -5 giving 13, up to the cap.
void LoadSpeed(Engine& e) {
  MessageState& s = State(e);
  const int32_t v = e.m.vars.Get(kSpeedCell);
  s.speedFrom = v;
  if (v == 0) {
    s.perStep = kFlushChars;
    s.skipTicks = 0;
  } else if (v > 7) {
    s.perStep = 1;
    s.skipTicks = v - 7;
  } else {
    s.perStep = static_cast<int32_t>(std::min<int64_t>(8 - int64_t{v}, kFlushChars));
    s.skipTicks = 0;
  }
  s.skipCounter = s.skipTicks;  // the first step comes at once
  s.savedPerStep = s.perStep;
  s.savedSkipTicks = s.skipTicks;
}

TextStepResult TextStep(Engine& e) {
  MessageState& s = State(e);
  // With skipTicks 3, three calls only count and the fourth draws.
  if (s.skipCounter < s.skipTicks) {
    ++s.skipCounter;
    return TextStepResult::kMore;
  }
  s.skipCounter = 0;
  for (int32_t i = 0; i < s.perStep;) {
    // An escape can change the speed cell in the middle of a step ("$C6=" writes 1023). The new
    // speed applies from the next character, with the count started again.
    if (e.m.vars.Get(kSpeedCell) != s.speedFrom) {
      LoadSpeed(e);
      i = 0;
    }
    const Layout r = LayoutStep(e, true);
    // A wait mark leaves pageFull false, so EndPageWait keeps the text on screen and the following
    // text continues behind it.
    if (r == Layout::kWaitMark) {
      s.pageFull = false;
      RestoreSpeed(s);
      PageLaidOut(e);
      return TextStepResult::kPageWait;
    }
    // Tested before the end of the text, so a "$W" that closes a message still pauses; the step
    // after it returns kDone. The page text is kept, since the page is not over.
    if (r == Layout::kPause) {
      RestoreSpeed(s);
      return TextStepResult::kPause;
    }
    // Checked right after drawing, so the last character finishes the message in its own step.
    if (AtEnd(s)) {
      RestoreStyleOverrides(e);
      RestoreSpeed(s);
      PageLaidOut(e);
      return TextStepResult::kDone;
    }
    if (r == Layout::kFull) {
      s.pageFull = true;
      RestoreSpeed(s);
      PageLaidOut(e);
      return TextStepResult::kPageWait;
    }
    ++i;
  }
  RestoreSpeed(s);
  return TextStepResult::kMore;
}

// Leaves the saved pair alone, which is what RestoreSpeed returns to. Clearing the skip counts
// makes the very next step draw.
void FlushText(Engine& e) {
  MessageState& s = State(e);
  s.perStep = kFlushChars;
  s.skipTicks = 0;
  s.skipCounter = 0;
}

void StartWaitIcon(Engine& e) {
  const WaitIconConfig& w = e.text().waitIcon;
  if (w.mode == WaitIconConfig::kNone) return;
  if (w.idleAnimation >= 0) e.animation().Stop(w.idleAnimation);
  e.animation().Start(w.waitAnimation);
}

void StopWaitIcon(Engine& e) {
  const WaitIconConfig& w = e.text().waitIcon;
  if (w.mode == WaitIconConfig::kNone) return;
  e.animation().Stop(w.waitAnimation);
  switch (w.mode) {
    case WaitIconConfig::kFill:
      FillRect(e, 0, w.fillColour, false, w.targetSlot, w.x, w.y, w.width, w.height, true);
      break;
    case WaitIconConfig::kRestore:
      CopyRect(e, 0, -1, false, w.sourceSlot, w.sourceX, w.sourceY, w.width, w.height, w.targetSlot, w.x, w.y, true);
      break;
    case WaitIconConfig::kIdle:
      if (w.idleAnimation >= 0) e.animation().Start(w.idleAnimation);
      break;
    default: break;
  }
}

void EndPageWait(Engine& e) {
  MessageState& s = State(e);
  if (!e.PopWaitMode()) return;
  ++s.page.page;
  StopWaitIcon(e);
  if (s.pageFull) {
    ClearTextArea(e, s.slot);
    if (WinSlot* t = SlotAt(e, s.slot)) PenToLineStart(e, *t);
  }
}

// Only the first override of a cell saves its value: with 255 in cell 1017, "$C0=10" and then
// "$C0=20" still restore 255.
bool SetStyleOverride(Engine& e, int32_t n, int32_t value) {
  if (n < 0 || n > 6) return false;
  MessageState& s = State(e);
  if (!s.styleOverridden[n]) {
    s.savedStyle[n] = e.m.vars.Get(kStyleCell + n);
    s.styleOverridden[n] = true;
  }
  e.m.vars.Set(kStyleCell + n, value);
  return true;
}

// Cells without an override are skipped, so a "$BR" write to such a cell outlasts the message.
void RestoreStyleOverrides(Engine& e) {
  MessageState& s = State(e);
  for (int n = 0; n < 7; ++n) {
    if (!s.styleOverridden[n]) continue;
    e.m.vars.Set(kStyleCell + n, s.savedStyle[n]);
    s.styleOverridden[n] = false;
  }
}

// A kPause result does not end the loop, so "$W" takes no time here; a full area, a wait mark or
// the end does.
void LayOutAtOnce(Engine& e) {
  for (;;) {
    const Layout r = LayoutStep(e, false);
    if (r == Layout::kFull || r == Layout::kWaitMark || AtEnd(State(e))) break;
  }
  PageLaidOut(e);
  RestoreStyleOverrides(e);
}

// --- instructions ----------------------------------------------------------------------

namespace {}  // namespace

// A message longer than the buffer is cut at its end, never inside a character.
void BeginMessage(Engine& e, int32_t slot, const char* source) {
  MessageState& s = State(e);
  ExpandText(e.m, std::span<char>(s.buffer), source, true);
  s.slot = slot;
  s.pos = 0;
  s.pageText.clear();
}

MessageNeed MeasureMessage(Engine& e, int32_t slot, const char* source) {
  MessageNeed need;
  WinSlot* t = SlotAt(e, slot);
  if (t == nullptr) return need;
  MessageState& s = State(e);
  // The message state and the pen as they were: the layout below only measures.
  MessageState saved = s;
  const int32_t x = t->textX, y = t->textY, lineStart = t->lineStart;
  BeginMessage(e, slot, source);
  s.dry = &need;
  for (int steps = 0; !AtEnd(s) && steps < 1 << 20; ++steps) {
    if (LayoutStep(e, false) != Layout::kFull) continue;
    // The next page starts where a full page ends: at the line start, at the top.
    ++need.pages;
    PenToLineStart(e, *t);
  }
  s = std::move(saved);
  t->textX = x, t->textY = y, t->lineStart = lineStart;
  return need;
}

namespace {

Flow Mes(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  const char* source = m.ReadString();
  if (SlotAt(e, slot) == nullptr) return RefuseNumber(e, " の slot 番号が異常です", slot);
  if (FitWatcher* fit = e.text().fit;
      fit != nullptr && m.replacedText != nullptr && m.replacedAt == m.instructionStart) {
    fit->Message(m.base(), m.instructionStart, MeasureMessage(e, slot, m.replacedText),
                 MeasureMessage(e, slot, source));
    m.replacedText = nullptr;
  }
  BeginMessage(e, slot, source);
  MessageState& s = State(e);
  StartPage(e);
  LoadSpeed(e);
  s.clickSkipDeadline = e.platform().NowMs() + static_cast<uint32_t>(s.clickSkipDelay);
  HurryPage(e);
  switch (TextStep(e)) {
    case TextStepResult::kMore: return WaitIn(e, wait::kMessage);
    case TextStepResult::kPageWait:
      if (s.overflowWarning) e.ReportError(Sjis("メッセージのオーバーフローです。(_mes)"));
      if (!e.PushWaitModeBelow(wait::kMessage) || !e.PushWaitMode(wait::kPage)) return Flow::kStopped;
      StartWaitIcon(e);
      return Flow::kYield;
    case TextStepResult::kPause:
      e.m.timedWaitEnd += e.platform().NowMs();
      if (!e.PushWaitModeBelow(wait::kMessage) || !e.PushWaitMode(wait::kTimed)) return Flow::kStopped;
      return Flow::kYield;
    case TextStepResult::kDone: break;
  }
  return Flow::kContinue;
}

Flow MesWait(Engine& e) {
  Machine& m = e.m;
  const int32_t slot = m.ReadValue();
  if (SlotAt(e, slot) == nullptr) return RefuseNumber(e, " の slot 番号が異常です", slot);
  MessageState& s = State(e);
  s.slot = slot;
  s.pageFull = false;
  // The wait is the last page's: games wait for their pages through one shared
  // routine, so the wait's own place says nothing about what was read.
  if (!e.PushWaitMode(wait::kPage)) return Flow::kStopped;
  StartWaitIcon(e);
  return Flow::kYield;
}

template <bool kOn>
Flow AutoAdvance(Engine& e) {
  State(e).autoAdvance = kOn;
  return Flow::kYield;
}

Flow MoveTextArea(Engine& e) {
  Machine& m = e.m;
  const int32_t n = m.ReadValue(), x = m.ReadValue(), y = m.ReadValue();
  WinSlot* t = SlotAt(e, n);
  if (t == nullptr) return RefuseNumber(e, " の slot 番号が異常です", n);
  t->textY = Wrap(int64_t{t->textY} + y - t->textTop);
  if (e.gfx().verticalText != 0) {
    t->textX = Wrap(int64_t{t->textX} + (int64_t{x} + t->textWidth) - t->textLeft);
    t->textLeft = Wrap(int64_t{x} + t->textWidth);
    t->lineStart = y;
  } else {
    t->textX = Wrap(int64_t{t->textX} + x - t->textLeft);
    t->textLeft = t->lineStart = x;
  }
  t->textTop = y;
  return Flow::kContinue;
}

// clang-format off
const OpcodeInfo kRows[] = {
    {0x009, "_mes", "VS", &Mes, {"slot, text", "Shows a message in a text area at the message speed", "slot: the slot whose text area shows it\ntext: expanded, then laid out: \"-\" new line, \"/\" new line at the line start, \"_\" tab, \"|\" line start here, $ escapes ($H0 page wait, $W ms pause, $C n=v style cell 1017+n until the end); the speed is cell 1023 (0 at once, 1-7 fast to slow, above 7 one character every v-6 ticks)"}},
    {0x011, "_mes_wait", "V", &MesWait, {"slot", "Waits for input as after a full message page", "slot: the text slot; a click, Return or Space ends the wait"}},
    {0x012, "_set_auto_advance", "", &AutoAdvance<true>, {"", "Lets messages go on without waiting"}},
    {0x013, "_clear_auto_advance", "", &AutoAdvance<false>, {"", "Makes messages wait for input again"}},
    {0x0D9, "_move_text_area", "VVV", &MoveTextArea, {"slot, x, y", "Moves a slot's text area", "slot: the slot whose text area moves\nx: the area's new left (vertical writing: its new left, the columns' right edge moving with it)\ny: the area's new top; the pen keeps its place in the area"}},
};
// clang-format on

}  // namespace

std::span<const OpcodeInfo> MessageOpcodes() { return kRows; }

// --- the subsystem's part ----------------------------------------------------------------

void TextSystem::PollWait(int32_t mode, WaitPass& pass) {
  Engine& e = engine();
  if (mode == wait::kChoice) {
    pass.Service();  // the choice's input ends it
    return;
  }
  if (mode == wait::kMessage) {
    if (!pass.Service()) return;
    HurryPage(e);
    switch (TextStep(e)) {
      case TextStepResult::kDone: e.PopWaitMode(); break;
      case TextStepResult::kPageWait:
        if (e.PushWaitMode(wait::kPage)) StartWaitIcon(e);
        break;
      case TextStepResult::kPause:
        e.m.timedWaitEnd += e.platform().NowMs();
        e.PushWaitMode(wait::kTimed);
        break;
      case TextStepResult::kMore: break;
    }
    return;
  }
  // The page wait: auto-advance ends it as the player would, without a key.
  if (message.autoAdvance || e.player().EndPageWaitNow()) ::m32vn::EndPageWait(e);
  if (!pass.Service()) return;
  message.clickSkipDeadline = e.platform().NowMs() + static_cast<uint32_t>(message.clickSkipDelay);
}

void TextSystem::Click() {
  if (message.clickSkip != 0) FlushText(engine());
}

void TextSystem::KeyUp(int) {
  // The signed difference survives the wrap of the 32-bit clock: a deadline of 0xFFFFFFF0 and a
  // time of 0x10 give 32, which counts as passed.
  if (message.clickSkip != 0 && static_cast<int32_t>(engine().platform().NowMs() - message.clickSkipDeadline) >= 0)
    FlushText(engine());
}

// The qualified name is needed, since the plain one would find this member and recurse.
void TextSystem::EndPageWait() { ::m32vn::EndPageWait(engine()); }

}  // namespace m32vn
