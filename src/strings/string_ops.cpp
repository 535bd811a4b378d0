// Instructions on string variables and Shift-JIS characters: class tests of a value or of
// the byte or character at a string position, byte types and character counts, and the
// C library's string functions with a string variable as destination.
#include <array>
#include <optional>
#include <string_view>

#include "base/char_class.h"
#include "formats/cell_text.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_expand.h"

namespace m32vn {
namespace {

using namespace byte_class;

// ---- operands -------------------------------------------------------------------------

// The array byte at offset p of string variable n; nullopt after refusing the number.
// (A string variable may start at a negative cell: the number is checked, not the
// offset.)
std::optional<int64_t> Position(Engine& e, int32_t n, int32_t p) {
  // StrVarStart does the range check on n and deals with a bad number itself. The start it gives
  // can lie below cell 0, so a negative result of this function is a valid answer and must not be
  // read as an error; the empty optional is the one sign of failure.
  auto start = StrVarStart(e, n);
  // The handlers turn this empty result into Flow::kStopped without a message of their own, since
  // the refusal has been made by then. A new caller has to do the same and must not go on with a
  // default position.
  if (!start) return std::nullopt;
  // p is added as it stands. It may be negative or point past the variable's own 256 bytes into
  // the next ones, so the sum can fall outside the variable array. The range is a matter for the
  // CellText calls that use the position, or for an explicit Inside test as in CopyPadded and
  // ListInsert.
  return *start + p;
}

// Lengths and counts below 0 count nothing.
size_t Count(int32_t v) { return v < 0 ? 0 : static_cast<size_t>(v); }

// The text operand of a string operation, in its three forms: a text expanded before use,
// a raw text used as stored, or a string variable position (V m, V q).
enum class Form { kText, kRaw, kStrVar };

// Size in bytes of the buffer an expanded text is written to. The buffer is a plain member of
// Source, so the raw and string variable forms carry it on the stack too, and ListInsert, with two
// sources, holds twice this amount.
constexpr size_t kExpandBuffer = 1024;

// A source operand is handled in two steps: Read takes it from the instruction at its place in the
// operand order, and Text turns it into a view once all operands have been read. The view does not
// own its bytes. In the expanded form it points into this object's buffer_, so the Source has to
// outlive the view and must not be copied or moved after Read.
template <Form kForm>
class Source {
 public:
  // Has to be called once, exactly where the operand stands in the row's signature, because the
  // machine hands operands out in sequence. The string variable form consumes two values (VV in
  // the row), the other two forms one string (S). An additional or a left out call would shift
  // whatever operand is read next.
  void Read(Machine& m) {
    // The form is a template argument, so the choice is made at compile time and each
    // instantiation contains one branch.
    if constexpr (kForm == Form::kStrVar) {
      // The variable number comes first, then the byte offset. Neither is checked here: a bad
      // number comes to light in Text, when the whole instruction has been read.
      n_ = m.ReadValue();
      p_ = m.ReadValue();
    } else if constexpr (kForm == Form::kRaw) {
      // Keeps a view of the stored string; its bytes are not copied into buffer_ and codes in it
      // are not expanded.
      text_ = m.ReadString();
    } else {
      // ExpandText fills buffer_ and its result serves as the length of the view, so what lies
      // behind that length in the uninitialised buffer is not looked at. The view points to this
      // very object: a copy of the Source would still refer to the buffer of the first one.
      text_ = {buffer_.data(), ExpandText(m, buffer_, m.ReadString(), false)};
    }
  }
  // The text without its NUL; nullopt after refusing the string variable number.
  std::optional<std::string_view> Text(Engine& e, const CellText& cells) const {
    // The string variable form is the one that can fail. The two text forms give a value in every
    // case, which ListInsert relies on when it dereferences the result without a test.
    if constexpr (kForm == Form::kStrVar) {
      // The position is worked out here and not in Read, so a handler decides which of two bad
      // numbers is refused first by the order in which it asks. WriteString and Compare ask for
      // the position operand before the source.
      const std::optional<int64_t> at = Position(e, n_, p_);
      if (!at) return std::nullopt;
      return cells.TextAt(*at);
    } else {
      // Both text forms end here: Read has already made text_ point to the stored string or to the
      // expanded one.
      return text_;
    }
  }

 private:
  // Variable number and byte offset, filled by Read in the kStrVar form; the text forms leave them
  // at 0.
  int32_t n_ = 0, p_ = 0;
  // Set by Read in the text forms. For kText it refers to buffer_ below, for kRaw to the string
  // the machine returned. In the kStrVar form it stays empty and is not used.
  std::string_view text_;
  std::array<char, kExpandBuffer> buffer_;  // the expanded text; not cleared, only written
};

// ---- character tests ------------------------------------------------------------------

using Test = bool (*)(uint32_t);

// One matching bit is enough, so a mask joined from several classes means "any of these". With a
// mask of 0 the test fails for each byte; rows such as CharIs<0, Katakana> use that to turn down
// single bytes altogether.
template <uint16_t kClasses>
bool ByteIs(uint32_t b) {
  // The cast keeps the low 8 bits, so a caller that passed a whole two-byte code would have just
  // its trail byte classified: 0x8260 would be tested as 0x60. CharIs therefore calls this for
  // codes below 256 alone.
  return (ByteClasses(static_cast<uint8_t>(b)) & kClasses) != 0;
}
// Used as the test of the odd opcodes from 0x401 to 0x41B, which ask about a byte in a string and
// not about its class.
bool NonZero(uint32_t b) { return b != 0; }

// A character code: the single-byte classes below 256, the double-byte rule above.
template <uint16_t kSingle, Test kDouble>
bool CharIs(uint32_t c) {
  // The two sides use separate rules and a code goes to exactly one of them. With kDigit and
  // TypeIs<char_type::kDigit>, 0x0035 is looked up in the byte classes, while 0x8254 goes to the
  // double-byte types. kDouble can thus count on a code of at least 256.
  return c < 256 ? ByteIs<kSingle>(c) : kDouble(c);
}
// The double-byte counterpart of ByteIs. Its mask is made of char_type bits and not of byte_class
// bits. Both are passed as uint16_t, so the compiler does not notice a constant from the wrong
// set; the rows name char_type explicitly for this reason.
template <uint16_t kTypes>
bool TypeIs(uint32_t c) {
  // As in ByteIs, a single common bit makes the test hold, so kLetterTypes accepts a character
  // that has any one of its three types.
  return (DoubleByteTypes(c) & kTypes) != 0;
}
// Both ends belong to the range. Being template arguments, the bounds make a separate plain
// function for each range, which can then be given to CharIs as its double-byte test.
template <uint32_t kFirst, uint32_t kLast>
bool Within(uint32_t c) {
  // The code is compared as one number and its trail byte is not looked at. That is enough for a
  // range under a single lead byte without a gap, such as 0x829F to 0x82F1. Ranges over several
  // lead bytes need LegalWithin.
  return c >= kFirst && c <= kLast;
}
// For ranges that span many lead bytes, where a numeric comparison also lets in codes that are no
// characters at all.
template <uint32_t kFirst, uint32_t kLast>
bool LegalWithin(uint32_t c) {
  // Take the range 0x889F to 0x9872: 0x8900 lies between its ends, but 0x00 is no Shift-JIS trail
  // byte, so the legality test turns the code down. The bounds themselves say nothing about the
  // trail byte.
  return IsLegalDoubleByte(c) && Within<kFirst, kLast>(c);
}
// The double-byte test without any range, for the rows that ask whether a code is valid at all.
// Paired with a single-byte mask of 0, it makes codes below 256 fail.
bool Legal(uint32_t c) { return IsLegalDoubleByte(c); }
// Two ranges are needed because 0x7F is not a trail byte in Shift-JIS, which leaves a hole at
// 0x837F. They hold 63 and 23 codes, 86 together. One range from 0x8340 to 0x8396 would accept
// 0x837F as well.
bool Katakana(uint32_t c) { return Within<0x8340, 0x837E>(c) || Within<0x8380, 0x8396>(c); }
// The hole at 0x817F is left out in the same way as in Katakana. The first range starts at 0x8141,
// so the full-width space 0x8140 does not count as a symbol.
bool Symbol(uint32_t c) { return Within<0x8141, 0x817E>(c) || Within<0x8180, 0x81AC>(c); }

// R res, V c: res := 1 when the test holds for c & kMask, else 0.
template <Test kTest, uint32_t kMask>
Flow TestValue(Engine& e) {
  // One function body serves the byte rows and the character rows; the test and the mask are fixed
  // at compile time. The handler cannot stop the script, as it names no string variable and thus
  // has nothing to refuse.
  Machine& m = e.m;
  // The result index is read first because it is the first operand of the row (R before V); it is
  // held until the value has been tested.
  const int32_t res = m.ReadVarIndex();
  // The value becomes unsigned before it is masked, so negative numbers are well defined: -1 gives
  // 0xFF under the byte mask and 0xFFFF under the character mask. With 0xFF a value of 0x141 is
  // tested as 0x41, the letter A.
  const uint32_t c = static_cast<uint32_t>(m.ReadValue()) & kMask;
  // Exactly 1 or 0 is stored, not the class bits that matched, so scripts can compare the result
  // or add it up.
  m.vars.Set(res, kTest(c) ? 1 : 0);
  return Flow::kContinue;
}

// R res, V n, V p: the same for the byte, or with kChars the character, at the position.
template <Test kTest, bool kChars>
Flow TestAt(Engine& e) {
  // The string form of TestValue, with the same tests. No mask is needed here, since the value
  // comes from the variable array as one byte or one character.
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  const int32_t n = m.ReadValue();
  const int32_t p = m.ReadValue();
  // Comes after the three reads, so the instruction has been taken in completely before it can be
  // refused.
  const std::optional<int64_t> at = Position(e, n, p);
  // On a refused number the result variable keeps its old value: Set is not reached.
  if (!at) return Flow::kStopped;
  // Gives byte and character access to the variable array by absolute position, which is why
  // Position has to turn the pair n, p into one offset first.
  const CellText cells(m.vars);
  // kChars picks between one byte and the character that begins at the position, which may take
  // two bytes. For the bytes 0x82 0xA0, At gives 0x82 and CharAt the code 0x82A0, so the byte rows
  // and the character rows see different things at the same place.
  m.vars.Set(res, kTest(kChars ? cells.CharAt(*at) : cells.At(*at)) ? 1 : 0);
  return Flow::kContinue;
}

// The four shorthands from here on pair the two operand forms, value and string position, with the
// two units, byte and character. In the byte forms just the classes vary; the mask 0xFF makes sure
// that ByteIs gets a value it does not have to cut down itself.
template <uint16_t kClasses>
constexpr Handler kByteValue = &TestValue<&ByteIs<kClasses>, 0xFF>;
// The byte test at a string position. A row and its "_str" partner have to name the same classes
// here and in kByteValue, since nothing else ties the two together.
template <uint16_t kClasses>
constexpr Handler kByteAt = &TestAt<&ByteIs<kClasses>, false>;
// The mask 0xFFFF leaves a two-byte code whole and drops the upper half of the 32-bit value. kTest
// is given as a complete CharIs, which sorts out single bytes and two-byte codes.
template <Test kTest>
constexpr Handler kCharValue = &TestValue<kTest, 0xFFFF>;
// Takes the same CharIs instantiation as the value row, so both forms agree on what a letter,
// digit or symbol is.
template <Test kTest>
constexpr Handler kCharAt = &TestAt<kTest, true>;

// ---- byte types and character counts --------------------------------------------------

// The type of byte b after a byte of type `before`: 2 trail, 1 lead, 0 single, -1 none.
int32_t ByteType(int32_t before, uint8_t b) {
  // After a lead byte just a trail byte is valid, and this must be tested first because the value
  // ranges overlap: 0x82 may be a lead or a trail byte. For the pair 0x82 0xA0, the first call
  // with before = 0 gives 1, and the second with before = 1 gives 2. Feeding that 2 back in lets a
  // new character start.
  if (before == 1) return ByteIs<kTrail>(b) ? 2 : -1;
  // The byte alone decides; whether a fitting trail byte follows is not looked at. A lead byte
  // right before the NUL is thus still reported as 1.
  if (ByteIs<kLead>(b)) return 1;
  // What is left counts as a single-byte character when it is printable or katakana. Control
  // characters, the NUL among them, give -1.
  return ByteIs<kPrint | kKana>(b) ? 0 : -1;
}

// R res, V type, V c. The result can be passed as the type operand of the next call, so a script
// can walk a text byte by byte while this code keeps no state between calls.
Flow MbbType(Engine& e) {
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  // The type of the byte before is read ahead of the byte itself; MbbTypeAt has it as the last
  // operand instead. The two handlers cannot share their reads for that reason.
  const int32_t before = m.ReadValue();
  const int32_t c = m.ReadValue();
  // The cast takes the low 8 bits, so a character value that a script holds as a negative number
  // is classified by its byte: -126 is 0x82, a lead byte.
  m.vars.Set(res, ByteType(before, static_cast<uint8_t>(c)));
  return Flow::kContinue;
}

// R res, V n, V p, V type: the same classification for a byte in a string. The byte before the
// position is not read from the string; the script has to say what it was.
Flow MbbTypeAt(Engine& e) {
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  const int32_t n = m.ReadValue();
  const int32_t p = m.ReadValue();
  const int32_t before = m.ReadValue();
  // The position is made after the type operand has been read, so a refused number leaves no
  // operand of this instruction unread.
  const std::optional<int64_t> at = Position(e, n, p);
  if (!at) return Flow::kStopped;
  // One byte is needed, so a temporary CellText is enough and no text has to be measured up to its
  // NUL.
  m.vars.Set(res, ByteType(before, CellText(m.vars).At(*at)));
  return Flow::kContinue;
}

// R res, V n, V p, V count: the bytes of the first count characters at the position.
Flow CharBytesAt(Engine& e) {
  // The answer lets a script turn a count of characters into a byte offset, which the position
  // operands of the other instructions expect.
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  const int32_t n = m.ReadValue();
  const int32_t p = m.ReadValue();
  // A negative count becomes 0 here; the walk then covers no character and the result is 0.
  const size_t count = Count(m.ReadValue());
  const std::optional<int64_t> at = Position(e, n, p);
  // The text is fetched after this test, so the optional is known to hold a position when it is
  // dereferenced.
  if (!at) return Flow::kStopped;
  // count characters take at most 2 × count bytes: the walk needs no more of the text.
  const std::string_view text = CellText(m.vars).TextAt(*at, count < kNoLimit / 2 ? 2 * count : kNoLimit);
  // Whole characters are counted. With count = 2 and the text A, 0x82 0xA0, B, at most 4 bytes are
  // fetched; the first two characters take 1 + 2 bytes, so the result is 3. A count beyond the end
  // of the text gives the bytes of the characters that are there.
  m.vars.Set(res, Wrap(static_cast<int64_t>(LeadingChars(text, count).bytes)));
  return Flow::kContinue;
}

// ---- appending and copying ------------------------------------------------------------
// The destination of an append is the string at byte 0 of a string variable; that of a
// copy a string position. `limit` is the count of a counted form, else kNoLimit.

using WriteOp = void (*)(CellText&, int64_t dest, std::string_view text, size_t limit);

// At most `limit` bytes of the text, then a NUL, at the end of the string.
void AppendBytes(CellText& cells, int64_t dest, std::string_view text, size_t limit) {
  // The new text starts on the old NUL: with "abc" at dest the size is 3 and the text goes to dest
  // + 3. substr shortens a limit that is larger than the text, so the uncounted rows pass kNoLimit
  // and get all of it. The limit counts bytes and may therefore end between the two bytes of a
  // character; AppendChars is the form that counts characters. With a limit of 0 an empty text is
  // put at the end.
  cells.PutText(dest + static_cast<int64_t>(cells.TextAt(dest).size()), text.substr(0, limit));
}

// At most `limit` whole characters at the end of the string; then the NUL, which takes
// the place of the last byte written when that byte, walking the string from its start,
// is a lead byte. A limit of 0 changes nothing.
void AppendChars(CellText& cells, int64_t dest, std::string_view text, size_t limit) {
  // The test comes before any access to the array, so not even the NUL is written again. Negative
  // counts have been made 0 by Count and end here as well.
  if (limit == 0) return;
  // The old length in bytes is kept for two uses: it gives the place to append at, and later the
  // size of the span in which the last byte is judged.
  const size_t had = cells.TextAt(dest).size();
  const int64_t end = dest + static_cast<int64_t>(had);
  const int64_t room = cells.Room(end);
  // Has to stand before the cast in the next step: a negative room turned into size_t would become
  // a huge number, and std::min would no longer limit anything.
  if (room < 0) return;
  // The limit is turned from characters into bytes, then cut to the room left. The first step
  // keeps characters whole, the second may not: with room for 3 bytes and the text 0x82 0xA0 0x82
  // 0xA2, take is 3 and the last byte is the first half of a character. The steps below deal with
  // that case.
  const size_t take = std::min(LeadingChars(text, limit).bytes, static_cast<size_t>(room));
  // The later steps go by the count that PutBytes returns and not by take, so the NUL is placed
  // behind what was really written.
  const size_t n = cells.PutBytes(end, text.substr(0, take));
  // The walk starts at dest, not at the appended part, because a byte such as 0x82 is a lead or a
  // trail byte depending on the bytes before it. A lone lead byte at the old end would also pair
  // with the first new byte. The test n > 0 keeps the index from running below 0 on an empty
  // string and makes sure that the byte replaced is one of the new ones.
  const bool lastIsLead = n > 0 && IsLeadAt(cells.Span(dest, had + n), had + n - 1);
  // With end = 10 and n = 3 the NUL goes to 13, or to 12 when byte 12 is a lead byte without its
  // trail byte. Left in place, that byte would take the NUL for its second half in code that walks
  // by characters.
  cells.PutByte(end + static_cast<int64_t>(n) - (lastIsLead ? 1 : 0), 0);
}

// The unnamed limit is there to fit the WriteOp type. The rows that use this function are the
// uncounted ones, where WriteString passes kNoLimit, so no count given by a script is lost.
void CopyText(CellText& cells, int64_t dest, std::string_view text, size_t) { cells.PutText(dest, text); }

// The first `limit` bytes, or characters: a shorter text is followed by NUL bytes up to
// `limit` units in all; a text of `limit` units or more gets no NUL.
template <bool kChars>
void CopyPadded(CellText& cells, int64_t dest, std::string_view text, size_t limit) {
  // A destination outside the array ends the copy before anything is written. The padding below
  // starts at a place derived from dest, so without this test it would be worked out from an
  // invalid position.
  if (!cells.Inside(dest)) return;
  // In the byte form one unit is one byte, so the same number fills both fields of the run below.
  const size_t bytes = std::min(text.size(), limit);
  // From here on both forms are alike: run.bytes says how much to copy, run.chars how many units
  // of the limit that uses up. With a limit of 2 and the text 0x82 0xA0 A B, the character form
  // gives 3 bytes and 2 units, the byte form 2 bytes and 2 units.
  const CharRun run = kChars ? LeadingChars(text, limit) : CharRun{bytes, bytes};
  const std::string_view part = text.substr(0, run.bytes);
  // The limit is used up, so there is no NUL and the bytes after the copy stay as they were; a
  // script can replace the middle of a string in this way. A limit of 0 also ends up here, with an
  // empty part, and writes nothing.
  if (run.chars == limit) {
    cells.PutBytes(dest, part);
    return;
  }
  // PutText writes the first NUL itself, which the next step allows for twice: in the start of the
  // padding and in its length.
  const size_t n = cells.PutText(dest, part);
  // For limit 5 and "abc", PutText covers 4 bytes and one more zero follows at dest + 4, which
  // makes 5. Each missing unit counts as one NUL byte, in the character form too: two double-byte
  // characters under a limit of 5 give 4 bytes, a NUL and 2 zeros, 7 bytes in all. As run.chars is
  // below limit here, the length cannot be negative.
  cells.PutZeros(dest + static_cast<int64_t>(n) + 1, static_cast<int64_t>(limit - run.chars) - 1);
}

// V n[, V p], source[, V len]: an append names the string of variable n, a copy a
// string position.
template <bool kPosition, Form kForm, WriteOp kOp, bool kCounted>
Flow WriteString(Engine& e) {
  // The shared frame of the append and copy instructions: it reads the operands in the order of
  // the row, resolves both places, and leaves the writing to kOp. The template arguments have to
  // agree with the row's signature, as they decide which operands are read.
  Machine& m = e.m;
  const int32_t n = m.ReadValue();
  // An append has no offset operand; with p = 0 its destination is the start of the variable, and
  // the write operation looks for the end of the string from there.
  const int32_t p = kPosition ? m.ReadValue() : 0;
  // Lives until the handler returns, because the text given to kOp may lie in its buffer.
  Source<kForm> source;
  source.Read(m);
  // The count stands behind the source in the counted rows and so can be read only now. Uncounted
  // rows pass kNoLimit, which the operations treat like any other limit.
  const size_t limit = kCounted ? Count(m.ReadValue()) : kNoLimit;
  CellText cells(m.vars);
  // The destination is checked ahead of the source, so when both variable numbers are bad, the
  // destination is the one refused.
  const std::optional<int64_t> dest = Position(e, n, p);
  if (!dest) return Flow::kStopped;
  // Asked for before any write, so a refused source number leaves the destination string
  // unchanged.
  const std::optional<std::string_view> text = source.Text(e, cells);
  if (!text) return Flow::kStopped;
  // The operation gets absolute positions and a finished text; it knows nothing about operand
  // forms. A write cut short by the end of the array is not reported to the script.
  kOp(cells, *dest, *text, limit);
  return Flow::kContinue;
}

// Fixes kPosition to false, so these rows have one V for the destination. kCounted has to be true
// exactly when the row ends in a V for the length; otherwise the handler would read one operand
// too few or too many.
template <Form kForm, WriteOp kOp, bool kCounted>
constexpr Handler kAppend = &WriteString<false, kForm, kOp, kCounted>;
// The same with a destination offset: V n, V p. The byte and the character names of an uncounted
// copy share one handler, since a whole text is copied alike in both.
template <Form kForm, WriteOp kOp, bool kCounted>
constexpr Handler kCopy = &WriteString<true, kForm, kOp, kCounted>;

// ---- measuring ------------------------------------------------------------------------

using MeasureOp = int32_t (*)(std::string_view);

// Leading white space, an optional sign, decimal digits; 32 bits, wrapping.
int32_t Atoi(std::string_view t) {
  // A single index moves through white space, sign and digits in turn, and each step checks it
  // against the size, since the view brings no NUL that would end the scan. An empty text falls
  // through all three steps and gives 0.
  size_t i = 0;
  while (i < t.size() && ByteIs<kSpace>(static_cast<uint8_t>(t[i]))) ++i;
  // Stays false without a sign, and for a plus sign.
  bool negative = false;
  // t[i++] compares the sign and steps past it in one go. Just one sign is taken: in "+-5" the
  // minus is no digit, so the number ends there and the result is 0.
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
  // Unsigned, so that a long number wraps instead of overflowing a signed type, which would be
  // undefined: "4294967297" comes out as 1.
  uint32_t v = 0;
  // Ends at the first byte that is not a digit, so "12ab" gives 12. The cast to uint8_t matters
  // for bytes from 0x80 up, which are negative where char is signed.
  for (; i < t.size() && ByteIs<kDigit>(static_cast<uint8_t>(t[i])); ++i)
    v = v * 10 + static_cast<uint32_t>(t[i] - '0');
  // The sign is applied while the number is still unsigned: for "-5", 0u - 5 is 0xFFFFFFFB, which
  // reads as -5. "-2147483648" works in the same way, though its positive value does not fit in an
  // int32_t.
  return static_cast<int32_t>(negative ? 0u - v : v);
}
// Counts each byte of a two-byte character. The size is brought down to the 32 bits of a script
// variable by Wrap.
int32_t ByteLength(std::string_view t) { return Wrap(static_cast<int64_t>(t.size())); }
// Walks the text from its start with no limit and takes the count of characters: A followed by
// 0x82 0xA0 gives 2, where ByteLength gives 3. Unlike ByteLength, it has to look at the bytes.
int32_t CharLength(std::string_view t) { return Wrap(static_cast<int64_t>(LeadingChars(t, kNoLimit).chars)); }

// R res, source: res := op(text).
template <Form kForm, MeasureOp kOp>
Flow Measure(Engine& e) {
  // The frame shared by the number and length instructions. They write just one result and no
  // text, so a refused source is the one way in which they stop.
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  Source<kForm> source;
  source.Read(m);
  // The CellText is a temporary that is gone after this statement while the view is still in use.
  // The view therefore has to point to the variable array, the stored string or the buffer in
  // source, and not to anything a CellText holds itself.
  const std::optional<std::string_view> text = source.Text(e, CellText(m.vars));
  if (!text) return Flow::kStopped;
  // kOp has finished reading when Set begins, so the result is right even if res names a cell that
  // belongs to the measured text.
  m.vars.Set(res, kOp(*text));
  return Flow::kContinue;
}

// ---- comparing ------------------------------------------------------------------------

using Fold = uint32_t (*)(uint32_t);
// The fold of the rows that respect case. Passing it as a template argument lets Equal have one
// body for exact and case-blind comparison.
uint32_t Same(uint32_t c) { return c; }
// Letters are folded upwards: 0x61 becomes 0x41. In the byte rows it is applied to each byte,
// trail bytes included, so 0x8361 and 0x8341 compare equal there. The character rows pass whole
// codes, which lie above the range of the ASCII letters and are left alone.
uint32_t AsciiFold(uint32_t c) { return c >= 'a' && c <= 'z' ? c - 0x20 : c; }
// ASCII letters, and the full-width Latin letters 0x8281 - 0x829A onto 0x8260 - 0x8279.
uint32_t WideFold(uint32_t c) { return Within<0x8281, 0x829A>(c) ? c - 0x21 : AsciiFold(c); }

// Whether the first `limit` bytes, or characters, of a and b are equal (up to the end).
template <bool kChars, Fold kFold>
bool Equal(std::string_view a, std::string_view b, size_t limit) {
  // Each text has its own index, which NextUnit moves past the unit it returns; k counts units and
  // not bytes, so the limit means characters in the character form.
  size_t i = 0, j = 0;
  // With a limit of 0 the loop does not run and the texts count as equal. A negative length from a
  // script has become 0 in Count and gives the same answer.
  for (size_t k = 0; k < limit; ++k) {
    // The fold is applied to both sides, not just to one, so it does not matter which of the two
    // texts has the capitals.
    const uint32_t x = kFold(NextUnit<kChars>(a, i));
    // This also settles texts of different length, as the end of a text reads as 0: for "ab" and
    // "abc" the third round compares 0 with c and returns false.
    if (x != kFold(NextUnit<kChars>(b, j))) return false;
    // Both texts end here, because the units were just found to be equal and this one is 0.
    // Without the break an uncounted comparison would go on until kNoLimit.
    if (x == 0) break;
  }
  return true;
}

using EqualOp = bool (*)(std::string_view, std::string_view, size_t);

// R res, V n, V p, source (counted: the length before a text, after a string variable):
// res := 0 when equal, else 1.
template <Form kForm, EqualOp kEqual, bool kCounted>
Flow Compare(Engine& e) {
  // Compares the string at n, p with a source in any of the three forms. The method of comparing,
  // by bytes or characters and with or without case, is entirely in kEqual; this frame deals with
  // operands and results.
  Machine& m = e.m;
  const int32_t res = m.ReadVarIndex();
  const int32_t n = m.ReadValue();
  const int32_t p = m.ReadValue();
  // The place of the length operand depends on the form: the text rows have the signature RVVVS,
  // with the length before the text, the string variable rows RVVVVV, with the length last. It is
  // a constant, so each instantiation has a fixed order of reads.
  constexpr bool kLengthFirst = kCounted && kForm != Form::kStrVar;
  // Stays in force for the uncounted rows, where neither of the two reads below takes place.
  size_t limit = kNoLimit;
  // At most one of this read and the one after the source is carried out. Were both to run, or
  // neither in a counted row, the operands would be taken from the wrong places.
  if (kLengthFirst) limit = Count(m.ReadValue());
  Source<kForm> source;
  source.Read(m);
  if (kCounted && !kLengthFirst) limit = Count(m.ReadValue());
  const CellText cells(m.vars);
  // The string at n, p is checked ahead of the source, so its number is refused first when both
  // are bad.
  const std::optional<int64_t> at = Position(e, n, p);
  if (!at) return Flow::kStopped;
  const std::optional<std::string_view> text = source.Text(e, cells);
  if (!text) return Flow::kStopped;
  // The answer is the reverse of a truth value: 0 stands for equal, as in the C functions, but a
  // difference gives 1 whichever text sorts first. A script cannot use the result for sorting.
  m.vars.Set(res, kEqual(cells.TextAt(*at), *text, limit) ? 0 : 1);
  return Flow::kContinue;
}

// ---- number to text -------------------------------------------------------------------

// V n, V p, V value, V radix. Radix 10 writes a sign; the others the unsigned 32-bit
// form. A radix outside 2 .. 36 has no digits and is refused.
Flow Itoa(Engine& e) {
  // The digits are made in a local buffer and put into the string in one piece, so a refused radix
  // leaves the destination untouched.
  Machine& m = e.m;
  const int32_t n = m.ReadValue();
  const int32_t p = m.ReadValue();
  const int32_t value = m.ReadValue();
  const int32_t radix = m.ReadValue();
  // Comes before the radix test, so a bad variable number is the one reported when both operands
  // are wrong.
  const std::optional<int64_t> at = Position(e, n, p);
  if (!at) return Flow::kStopped;
  // The loop below depends on this range: a radix of 0 would divide by zero, with 1 the quotient
  // would never shrink, and above 36 there are no digits to pick from. A negative radix is caught
  // by the first half.
  if (radix < 2 || radix > 36) return RefuseNumber(e, " の基数が異常です", radix);
  // A minus sign is written for radix 10 alone. With radix 16, -1 is taken as 0xFFFFFFFF and comes
  // out as "ffffffff".
  const bool negative = radix == 10 && value < 0;
  // Negating in unsigned arithmetic covers the smallest value too: -2147483648 gives 2147483648,
  // which an int32_t cannot hold.
  uint32_t u = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
  // The longest result is 32 digits, for a value with its top bit set in radix 2. A sign occurs
  // just with radix 10, where 10 digits and the minus make 11, so the buffer cannot run out at the
  // front. No NUL is stored in it.
  char digits[33];
  // Index of the first used byte. It starts behind the end because the division yields the lowest
  // digit first and the text is built backwards.
  size_t k = sizeof digits;
  // The body runs once before the test, so that the value 0 gives "0" and not an empty text.
  do {
    // For 255 in radix 16 the first round stores f and leaves 15, the second stores another f in
    // front of it and leaves 0: "ff".
    digits[--k] = "0123456789abcdefghijklmnopqrstuvwxyz"[u % static_cast<uint32_t>(radix)];
    u /= static_cast<uint32_t>(radix);
  } while (u != 0);
  // The sign is added after the loop, since the buffer fills from the back and the minus has to
  // stand in front of the highest digit.
  if (negative) digits[--k] = '-';
  // The length is passed explicitly, as the buffer holds no NUL; PutText adds the one in the
  // string. For -42, k has gone from 33 to 30, so the text is the last 3 bytes of the buffer.
  CellText(m.vars).PutText(*at, {digits + k, sizeof digits - k});
  return Flow::kContinue;
}

// ---- list insertion -------------------------------------------------------------------

// V n, V p, V count[, V value], S first, S second. The count entries at the position (a
// NUL-terminated string each, in the value forms followed by a 4-byte value) move up by
// the length of first; first and its NUL go in front (the NUL on the moved block's first
// byte), second and its NUL after the block, then the value. An insertion that would
// reach past the array, or whose entries run to the end of it, is refused and changes
// nothing.
template <Form kForm, bool kValue>
Flow ListInsert(Engine& e) {
  // Works in two stages: first it measures the list and the space needed without writing, then it
  // moves and fills. New checks belong in the first stage, as the second has no way back.
  Machine& m = e.m;
  const int32_t n = m.ReadValue();
  const int32_t p = m.ReadValue();
  const int32_t count = m.ReadValue();
  // The value is read before the two texts, as in the row (VVVVSS), although it is the last thing
  // stored. The forms without a value have no such operand, so reading one would swallow part of
  // the next.
  const int32_t value = kValue ? m.ReadValue() : 0;
  // Two objects, each with its own buffer: when the second text is expanded, the first one is
  // still needed.
  Source<kForm> firstOperand, secondOperand;
  // Read in the order of the row. Swapping these two calls would exchange the text at the front
  // with the one at the end.
  firstOperand.Read(m);
  secondOperand.Read(m);
  CellText cells(m.vars);
  const std::optional<int64_t> dest = Position(e, n, p);
  if (!dest) return Flow::kStopped;
  // Dereferenced without a test because the rows use this template with kText and kRaw, whose Text
  // gives a value in every case. An instantiation with kStrVar could get an empty optional here
  // and would need the check that WriteString makes.
  const std::string_view first = *firstOperand.Text(e, cells), second = *secondOperand.Text(e, cells);
  // What a list entry has behind its NUL. It enters the walk, the space check and the final loop,
  // so the layouts with and without a value differ in this one constant.
  constexpr int64_t kValueBytes = kValue ? 4 : 0;
  // The walk reads from the array, so the start has to be inside before the first entry is looked
  // at. If it is not, the loop is skipped and the refusal below takes over.
  bool fits = cells.Inside(*dest);
  int64_t end = *dest;  // of the walked entries
  // Stops as soon as an entry leads out of the array, so a count far too large does not keep on
  // reading. A negative count is treated as an empty list.
  for (size_t i = 0; fits && i < Count(count); ++i) {
    // Text, NUL and, where there is one, the value. Two entries "ab" and "c" without values take 3
    // + 2 = 5 bytes; with values they take 13. The value bytes are skipped by their number and not
    // scanned, since they may contain zeros.
    end += static_cast<int64_t>(cells.TextAt(end).size()) + 1 + kValueBytes;
    // An end equal to the size passes here, as no byte past the array belongs to an entry. The
    // check below still refuses it, because at least the NUL of second has to fit in behind.
    fits = end <= cells.size();
  }
  // The number of bytes to move, all the walked entries as one block, which may be 0.
  const int64_t block = end - *dest, firstLength = static_cast<int64_t>(first.size());
  // The sum is the offset just behind the last byte to be written: the entries move up by
  // firstLength, and second, its NUL and the value follow them. The NUL of first is not counted,
  // as it falls within bytes that are covered already. One test thus covers the whole insertion
  // before anything is changed.
  if (!fits || end + firstLength + static_cast<int64_t>(second.size()) + 1 + kValueBytes > cells.size())
    return RefuseNumber(e, " の挿入が変数領域を越えます", count);
  // Has to come before the writes, as first goes to the place where the entries still are. The old
  // and the new range overlap whenever first is shorter than the block, so the move must cope with
  // overlapping bytes. The destination is the first argument, the source the second.
  cells.Move(*dest + firstLength, *dest, block);
  cells.PutText(*dest, first);
  // The first byte behind the moved block. With the list at 100, a first of 2 bytes and a block of
  // 5, the block now lies at 102 to 106 and tail is 107.
  const int64_t tail = *dest + firstLength + block;
  // Written after first, so that the bytes at tail are the ones that hold in the end; the space
  // check has already counted this text with its NUL.
  cells.PutText(tail, second);
  // One past the NUL of second: with tail at 107 and a second of 3 bytes, the NUL is at 110 and
  // the value starts at 111. There is no padding, so the value need not lie on a multiple of 4.
  const int64_t valueAt = tail + static_cast<int64_t>(second.size()) + 1;
  // Written byte by byte, lowest first, which gives the same layout on any processor and works at
  // any offset: 0x01020304 is stored as 04 03 02 01. In the forms without a value the bound is 0
  // and nothing is written.
  for (int j = 0; j < kValueBytes; ++j)
    cells.PutByte(valueAt + j, static_cast<uint8_t>(static_cast<uint32_t>(value) >> (8 * j)));
  return Flow::kContinue;
}

// ---- the rows -------------------------------------------------------------------------

constexpr Form kText = Form::kText, kRaw = Form::kRaw, kStr = Form::kStrVar;
// A single function for 14 rows. A change to it, or to NonZero, reaches all of the odd opcodes
// from 0x401 to 0x41B at once.
constexpr Handler kNonZeroAt = &TestAt<&NonZero, false>;
// Three type bits together, any one of which is enough for TypeIs. The alphabetic rows use it
// alone, and it also forms part of the printable types below.
constexpr uint16_t kLetterTypes = char_type::kAlpha | char_type::kUpper | char_type::kLower;
// Letters, digits, punctuation and the blank type. It names kBlank and not kSpace, the bit that
// the space rows test, so the two bits should not be taken for the same thing when this mask is
// changed.
constexpr uint16_t kPrintTypes = kLetterTypes | char_type::kDigit | char_type::kPunct | char_type::kBlank;

// The odd opcodes 0x401 .. 0x41B all run one instruction; its later rows carry a number.
// clang-format off
const OpcodeInfo kRows[] = {
    {0x400, "_isalnum", "RV", kByteValue<kAlnum>, {"res, c", "Tells whether the byte is a letter or digit", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x401, "_str_byte_set", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x402, "_isalpha", "RV", kByteValue<kAlpha>, {"res, c", "Tells whether the byte is a letter", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x403, "_str_byte_set2", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x404, "_isascii", "RV", kByteValue<kAscii>, {"res, c", "Tells whether the byte is ASCII", "res: receives 1 when the test holds, else 0\nc: the value; only bit 7 (0x80) is looked at"}},
    {0x405, "_str_byte_set3", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x406, "_iscntrl", "RV", kByteValue<kCntrl>, {"res, c", "Tells whether the byte is a control character", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x407, "_str_byte_set4", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x408, "_iscsym", "RV", kByteValue<kAlnum | kUnderscore>, {"res, c", "Tells whether the byte is a letter, digit or underscore", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x409, "_str_byte_set5", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x40A, "_iscsymf", "RV", kByteValue<kAlpha | kUnderscore>, {"res, c", "Tells whether the byte is a letter or underscore", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x40B, "_str_byte_set6", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x40C, "_isdigit", "RV", kByteValue<kDigit>, {"res, c", "Tells whether the byte is a digit", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x40D, "_str_byte_set7", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x40E, "_isprint", "RV", kByteValue<kPrint>, {"res, c", "Tells whether the byte is printable", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x40F, "_str_byte_set8", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x410, "_isgraph", "RV", kByteValue<kGraph>, {"res, c", "Tells whether the byte is printable and not a space", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x411, "_str_byte_set9", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x412, "_ispunct", "RV", kByteValue<kPunct>, {"res, c", "Tells whether the byte is punctuation", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x413, "_str_byte_set10", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x414, "_isspace", "RV", kByteValue<kSpace>, {"res, c", "Tells whether the byte is white space", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x415, "_str_byte_set11", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x416, "_islower", "RV", kByteValue<kLower>, {"res, c", "Tells whether the byte is lower case", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x417, "_str_byte_set12", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x418, "_isupper", "RV", kByteValue<kUpper>, {"res, c", "Tells whether the byte is upper case", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x419, "_str_byte_set13", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x41A, "_isxdigit", "RV", kByteValue<kXDigit>, {"res, c", "Tells whether the byte is a hexadecimal digit", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x41B, "_str_byte_set14", "RVV", kNonZeroAt, {"res, n, p", "Tells whether the byte at a string position is not 0", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},

    {0x420, "_ismbbalnum", "RV", kByteValue<kAlnum | kKanaAlnum>, {"res, c", "Tells whether the byte is a letter, digit or katakana letter", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x421, "_ismbbalnum_str", "RVV", kByteAt<kAlnum | kKanaAlnum>, {"res, n, p", "Tells whether the byte at a string position is a letter, digit or katakana letter", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x422, "_ismbbalpha", "RV", kByteValue<kAlpha | kKanaAlnum>, {"res, c", "Tells whether the byte is a letter or katakana letter", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x423, "_ismbbalpha_str", "RVV", kByteAt<kAlpha | kKanaAlnum>, {"res, n, p", "Tells whether the byte at a string position is a letter or katakana letter", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x424, "_ismbbgraph", "RV", kByteValue<kGraph | kKana>, {"res, c", "Tells whether the byte is printable, katakana included, not a space", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x425, "_ismbbgraph_str", "RVV", kByteAt<kGraph | kKana>, {"res, n, p", "Tells whether the byte at a string position is printable, katakana included, not a space", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x426, "_ismbbkana", "RV", kByteValue<kKana>, {"res, c", "Tells whether the byte is single-byte katakana", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x427, "_ismbbkana_str", "RVV", kByteAt<kKana>, {"res, n, p", "Tells whether the byte at a string position is single-byte katakana", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x428, "_ismbbkalnum", "RV", kByteValue<kKanaAlnum>, {"res, c", "Tells whether the byte is a katakana letter", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x429, "_ismbbkalnum_str", "RVV", kByteAt<kKanaAlnum>, {"res, n, p", "Tells whether the byte at a string position is a katakana letter", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x42A, "_ismbbkpunct", "RV", kByteValue<kKanaPunct>, {"res, c", "Tells whether the byte is katakana punctuation", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x42B, "_ismbbkpunct_str", "RVV", kByteAt<kKanaPunct>, {"res, n, p", "Tells whether the byte at a string position is katakana punctuation", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x42C, "_ismbblead", "RV", kByteValue<kLead>, {"res, c", "Tells whether the byte is a lead byte", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x42D, "_ismbblead_str", "RVV", kByteAt<kLead>, {"res, n, p", "Tells whether the byte at a string position is a lead byte", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x42E, "_ismbbpunct", "RV", kByteValue<kPunct | kKanaPunct>, {"res, c", "Tells whether the byte is punctuation, katakana included", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x42F, "_ismbbpunct_str", "RVV", kByteAt<kPunct | kKanaPunct>, {"res, n, p", "Tells whether the byte at a string position is punctuation, katakana included", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x430, "_ismbbprint", "RV", kByteValue<kPrint | kKana>, {"res, c", "Tells whether the byte is printable, katakana included", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x431, "_ismbbprint_str", "RVV", kByteAt<kPrint | kKana>, {"res, n, p", "Tells whether the byte at a string position is printable, katakana included", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x432, "_ismbbtrail", "RV", kByteValue<kTrail>, {"res, c", "Tells whether the byte is a trail byte", "res: receives 1 when the test holds, else 0\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x433, "_ismbbtrail_str", "RVV", kByteAt<kTrail>, {"res, n, p", "Tells whether the byte at a string position is a trail byte", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},

    {0x440, "_ismbcalpha", "RV", kCharValue<CharIs<kAlpha | kKanaAlnum, TypeIs<kLetterTypes>>>, {"res, c", "Tells whether the character is a letter", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x441, "_ismbcalpha_str", "RVV", kCharAt<CharIs<kAlpha | kKanaAlnum, TypeIs<kLetterTypes>>>, {"res, n, p", "Tells whether the character at a string position is a letter", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x442, "_ismbcdigit", "RV", kCharValue<CharIs<kDigit, TypeIs<char_type::kDigit>>>, {"res, c", "Tells whether the character is a digit", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x443, "_ismbcdigit_str", "RVV", kCharAt<CharIs<kDigit, TypeIs<char_type::kDigit>>>, {"res, n, p", "Tells whether the character at a string position is a digit", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x444, "_ismbchira", "RV", kCharValue<CharIs<0, Within<0x829F, 0x82F1>>>, {"res, c", "Tells whether the character is hiragana", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x445, "_ismbchira_str", "RVV", kCharAt<CharIs<0, Within<0x829F, 0x82F1>>>, {"res, n, p", "Tells whether the character at a string position is hiragana", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x446, "_ismbckata", "RV", kCharValue<CharIs<0, Katakana>>, {"res, c", "Tells whether the character is katakana", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x447, "_ismbckata_str", "RVV", kCharAt<CharIs<0, Katakana>>, {"res, n, p", "Tells whether the character at a string position is katakana", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x448, "_ismbcl0", "RV", kCharValue<CharIs<0, LegalWithin<0x100, 0x889E>>>, {"res, c", "Tells whether the character is outside the kanji levels", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x449, "_ismbcl0_str", "RVV", kCharAt<CharIs<0, LegalWithin<0x100, 0x889E>>>, {"res, n, p", "Tells whether the character at a string position is outside the kanji levels", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x44A, "_ismbcl1", "RV", kCharValue<CharIs<0, LegalWithin<0x889F, 0x9872>>>, {"res, c", "Tells whether the character is a level-1 kanji", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x44B, "_ismbcl1_str", "RVV", kCharAt<CharIs<0, LegalWithin<0x889F, 0x9872>>>, {"res, n, p", "Tells whether the character at a string position is a level-1 kanji", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x44C, "_ismbcl2", "RV", kCharValue<CharIs<0, LegalWithin<0x989F, 0xEAA4>>>, {"res, c", "Tells whether the character is a level-2 kanji", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x44D, "_ismbcl2_str", "RVV", kCharAt<CharIs<0, LegalWithin<0x989F, 0xEAA4>>>, {"res, n, p", "Tells whether the character at a string position is a level-2 kanji", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x44E, "_ismbclower", "RV", kCharValue<CharIs<kLower, TypeIs<char_type::kLower>>>, {"res, c", "Tells whether the character is a lower-case letter", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x44F, "_ismbclower_str", "RVV", kCharAt<CharIs<kLower, TypeIs<char_type::kLower>>>, {"res, n, p", "Tells whether the character at a string position is a lower-case letter", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x450, "_ismbclegal", "RV", kCharValue<CharIs<0, Legal>>, {"res, c", "Tells whether the character is a valid double-byte code", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x451, "_ismbclegal_str", "RVV", kCharAt<CharIs<0, Legal>>, {"res, n, p", "Tells whether the character at a string position is a valid double-byte code", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x452, "_ismbcprint", "RV", kCharValue<CharIs<kPrint | kKana, TypeIs<kPrintTypes>>>, {"res, c", "Tells whether the character is printable", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x453, "_ismbcprint_str", "RVV", kCharAt<CharIs<kPrint | kKana, TypeIs<kPrintTypes>>>, {"res, n, p", "Tells whether the character at a string position is printable", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x454, "_ismbcspace", "RV", kCharValue<CharIs<kSpace, TypeIs<char_type::kSpace>>>, {"res, c", "Tells whether the character is a space", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x455, "_ismbcspace_str", "RVV", kCharAt<CharIs<kSpace, TypeIs<char_type::kSpace>>>, {"res, n, p", "Tells whether the character at a string position is a space", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x456, "_ismbcsymbol", "RV", kCharValue<CharIs<0, Symbol>>, {"res, c", "Tells whether the character is a symbol", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x457, "_ismbcsymbol_str", "RVV", kCharAt<CharIs<0, Symbol>>, {"res, n, p", "Tells whether the character at a string position is a symbol", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},
    {0x458, "_ismbcupper", "RV", kCharValue<CharIs<kUpper, TypeIs<char_type::kUpper>>>, {"res, c", "Tells whether the character is an upper-case letter", "res: receives 1 when the test holds, else 0\nc: the character code, c & 0xFFFF: a two-byte character as lead byte × 256 + trail byte, below 256 a single byte"}},
    {0x459, "_ismbcupper_str", "RVV", kCharAt<CharIs<kUpper, TypeIs<char_type::kUpper>>>, {"res, n, p", "Tells whether the character at a string position is an upper-case letter", "res: receives 1 when the test holds, else 0\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)"}},

    {0x45A, "_mbbtype", "RVV", &MbbType, {"res, type, c", "Classifies a byte as lead, trail or single given the byte before", "res: receives 2 for a trail byte, 1 for a lead byte, 0 for a single-byte character (printable or katakana), -1 for none of them\ntype: the type of the byte before: 1 a lead byte (then only a trail byte is valid); any other value: a character may start here\nc: the value; only its low 8 bits (c & 0xFF) are tested"}},
    {0x45B, "_mbbtype_str", "RVVV", &MbbTypeAt, {"res, n, p, type", "Classifies a string byte as lead, trail or single", "res: receives 2 for a trail byte, 1 for a lead byte, 0 for a single-byte character (printable or katakana), -1 for none of them\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntype: the type of the byte before: 1 a lead byte (then only a trail byte is valid); any other value: a character may start here"}},
    {0x45C, "_mbsnbcnt_str", "RVVV", &CharBytesAt, {"res, n, p, count", "Counts the bytes of the first characters of a string", "res: receives the number of bytes the first count characters take (a lead byte before the NUL is not counted)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ncount: how many characters are counted; below 0 counts as 0"}},

    {0x45D, "_strcat", "VS", kAppend<kText, AppendBytes, false>, {"n, text", "Appends text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, expanded before use"}},
    {0x45E, "_strcat_str", "VVV", kAppend<kStr, AppendBytes, false>, {"n, m, q", "Appends a string variable's text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x45F, "_mbscat", "VS", kAppend<kText, AppendBytes, false>, {"n, text", "Appends text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, expanded before use"}},
    {0x460, "_mbscat_str", "VVV", kAppend<kStr, AppendBytes, false>, {"n, m, q", "Appends a string variable's text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x461, "_strncat", "VSV", kAppend<kText, AppendBytes, true>, {"n, text, len", "Appends at most some bytes of text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, expanded before use\nlen: at most this many bytes are appended, then a NUL; below 0 counts as 0"}},
    {0x462, "_strncat_str", "VVVV", kAppend<kStr, AppendBytes, true>, {"n, m, q, len", "Appends at most some bytes of a string variable's text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: at most this many bytes are appended, then a NUL; below 0 counts as 0"}},
    {0x463, "_mbsncat", "VSV", kAppend<kText, AppendChars, true>, {"n, text, len", "Appends at most some characters of text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, expanded before use\nlen: at most this many characters; 0 or below changes nothing"}},
    {0x464, "_mbsncat_str", "VVVV", kAppend<kStr, AppendChars, true>, {"n, m, q, len", "Appends at most some characters of a string variable's text to a string variable", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: at most this many characters; 0 or below changes nothing"}},
    {0x465, "_strcpy", "VVS", kCopy<kText, CopyText, false>, {"n, p, text", "Copies text into a string variable", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, expanded before use"}},
    {0x466, "_strcpy_str", "VVVV", kCopy<kStr, CopyText, false>, {"n, p, m, q", "Copies a string variable's text into a string variable", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x467, "_mbscpy", "VVS", kCopy<kText, CopyText, false>, {"n, p, text", "Copies text into a string variable", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, expanded before use"}},
    {0x468, "_mbscpy_str", "VVVV", kCopy<kStr, CopyText, false>, {"n, p, m, q", "Copies a string variable's text into a string variable", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x469, "_strncpy", "VVSV", kCopy<kText, CopyPadded<false>, true>, {"n, p, text, len", "Copies at most some bytes of text, padding with NUL", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, expanded before use\nlen: at most this many bytes; a shorter text is padded with NUL bytes up to len bytes, a text of len bytes or more gets no NUL; below 0 counts as 0"}},
    {0x46A, "_strncpy_str", "VVVVV", kCopy<kStr, CopyPadded<false>, true>, {"n, p, m, q, len", "Copies at most some bytes of a string variable's text, padding with NUL", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: at most this many bytes; a shorter text is padded with NUL bytes up to len bytes, a text of len bytes or more gets no NUL; below 0 counts as 0"}},
    {0x46B, "_mbsncpy", "VVSV", kCopy<kText, CopyPadded<true>, true>, {"n, p, text, len", "Copies at most some characters of text", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, expanded before use\nlen: at most this many characters; a shorter text is padded with NUL bytes up to len characters, a text of len characters or more gets no NUL; below 0 counts as 0"}},
    {0x46C, "_mbsncpy_str", "VVVVV", kCopy<kStr, CopyPadded<true>, true>, {"n, p, m, q, len", "Copies at most some characters of a string variable's text", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: at most this many characters; a shorter text is padded with NUL bytes up to len characters, a text of len characters or more gets no NUL; below 0 counts as 0"}},
    {0x46D, "_atoi", "RS", &Measure<kText, Atoi>, {"res, text", "Reads the number at the start of a text", "res: receives the number: leading white space skipped, an optional + or -, decimal digits; 32 bits, wrapping; 0 without digits\ntext: the source text, expanded before use"}},
    {0x46E, "_atoi_str", "RVV", &Measure<kStr, Atoi>, {"res, m, q", "Reads the number at the start of a a string variable's text", "res: receives the number: leading white space skipped, an optional + or -, decimal digits; 32 bits, wrapping; 0 without digits\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x46F, "_itoa", "VVVV", &Itoa, {"n, p, value, radix", "Writes a number as text in a radix", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\nvalue: the number written\nradix: the base, 2-36 (digits above 9 are lower-case letters); 10 writes a leading - for a negative value, the others the unsigned 32-bit form; outside 2-36 is refused"}},
    {0x470, "_strcmp", "RVVS", &Compare<kText, Equal<false, Same>, false>, {"res, n, p, text", "Compares a string with text byte for byte", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, expanded before use"}},
    {0x471, "_strcmp_str", "RVVVV", &Compare<kStr, Equal<false, Same>, false>, {"res, n, p, m, q", "Compares a string with a string variable's text byte for byte", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x472, "_stricmp", "RVVS", &Compare<kText, Equal<false, AsciiFold>, false>, {"res, n, p, text", "Compares a string with text, ignoring ASCII case", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, expanded before use"}},
    {0x473, "_stricmp_str", "RVVVV", &Compare<kStr, Equal<false, AsciiFold>, false>, {"res, n, p, m, q", "Compares a string with a string variable's text, ignoring ASCII case", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x474, "_strncmp", "RVVVS", &Compare<kText, Equal<false, Same>, true>, {"res, n, p, len, text", "Compares the first bytes of a string with text", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many bytes are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, expanded before use"}},
    {0x475, "_strncmp_str", "RVVVVV", &Compare<kStr, Equal<false, Same>, true>, {"res, n, p, m, q, len", "Compares the first bytes of a string with a string variable's text", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: how many bytes are compared (the compare ends at a NUL); 0 or below: equal"}},
    {0x476, "_strnicmp", "RVVVS", &Compare<kText, Equal<false, AsciiFold>, true>, {"res, n, p, len, text", "Compares the first bytes of a string with text, ignoring ASCII case", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many bytes are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, expanded before use"}},
    {0x477, "_strnicmp_str", "RVVVVV", &Compare<kStr, Equal<false, AsciiFold>, true>, {"res, n, p, m, q, len", "Compares the first bytes of a string with a string variable's text, ignoring ASCII case", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: how many bytes are compared (the compare ends at a NUL); 0 or below: equal"}},
    {0x478, "_mbscmp", "RVVS", &Compare<kText, Equal<true, Same>, false>, {"res, n, p, text", "Compares a string with text character by character", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, expanded before use"}},
    {0x479, "_mbscmp_str", "RVVVV", &Compare<kStr, Equal<true, Same>, false>, {"res, n, p, m, q", "Compares a string with a string variable's text character by character", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x47A, "_mbsicmp", "RVVS", &Compare<kText, Equal<true, WideFold>, false>, {"res, n, p, text", "Compares a string with text, ignoring case of Latin letters", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, expanded before use"}},
    {0x47B, "_mbsicmp_str", "RVVVV", &Compare<kStr, Equal<true, WideFold>, false>, {"res, n, p, m, q", "Compares a string with a string variable's text, ignoring case of Latin letters", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x47C, "_mbsncmp", "RVVVS", &Compare<kText, Equal<true, Same>, true>, {"res, n, p, len, text", "Compares the first characters of a string with text", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many characters are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, expanded before use"}},
    {0x47D, "_mbsncmp_str", "RVVVVV", &Compare<kStr, Equal<true, Same>, true>, {"res, n, p, m, q, len", "Compares the first characters of a string with a string variable's text", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: how many characters are compared (the compare ends at a NUL); 0 or below: equal"}},
    {0x47E, "_mbsnicmp", "RVVVS", &Compare<kText, Equal<true, WideFold>, true>, {"res, n, p, len, text", "Compares the first characters of a string with text, ignoring case", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many characters are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, expanded before use"}},
    {0x47F, "_mbsnicmp_str", "RVVVVV", &Compare<kStr, Equal<true, WideFold>, true>, {"res, n, p, m, q, len", "Compares the first characters of a string with a string variable's text, ignoring case", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m\nlen: how many characters are compared (the compare ends at a NUL); 0 or below: equal"}},
    {0x480, "_strlen", "RS", &Measure<kText, ByteLength>, {"res, text", "Measures a text in bytes", "res: receives the length in bytes, NUL excluded\ntext: the source text, expanded before use"}},
    {0x481, "_strlen_str", "RVV", &Measure<kStr, ByteLength>, {"res, m, q", "Measures a a string variable's text in bytes", "res: receives the length in bytes, NUL excluded\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},
    {0x482, "_mbslen", "RS", &Measure<kText, CharLength>, {"res, text", "Measures a text in characters", "res: receives the length in characters (a lead byte before the NUL is not counted)\ntext: the source text, expanded before use"}},
    {0x483, "_mbslen_str", "RVV", &Measure<kStr, CharLength>, {"res, m, q", "Measures a a string variable's text in characters", "res: receives the length in characters (a lead byte before the NUL is not counted)\nm: the source string variable, 0-1023\nq: the byte offset of the source text in string variable m"}},

    {0x484, "_strcat_raw", "VS", kAppend<kRaw, AppendBytes, false>, {"n, text", "Appends text to a string variable, the text taken as written", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x485, "_mbscat_raw", "VS", kAppend<kRaw, AppendBytes, false>, {"n, text", "Appends text to a string variable, the text taken as written", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x486, "_strncat_raw", "VSV", kAppend<kRaw, AppendBytes, true>, {"n, text, len", "Appends at most some bytes of text to a string variable, the text taken as written", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, used byte for byte as written (no expansion)\nlen: at most this many bytes are appended, then a NUL; below 0 counts as 0"}},
    {0x487, "_mbsncat_raw", "VSV", kAppend<kRaw, AppendChars, true>, {"n, text, len", "Appends at most some characters of text to a string variable, the text taken as written", "n: the destination string variable, 0-1023; the text goes at the NUL of its string\ntext: the source text, used byte for byte as written (no expansion)\nlen: at most this many characters; 0 or below changes nothing"}},
    {0x488, "_strcpy_raw", "VVS", kCopy<kRaw, CopyText, false>, {"n, p, text", "Copies text into a string variable, the text taken as written", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x489, "_mbscpy_raw", "VVS", kCopy<kRaw, CopyText, false>, {"n, p, text", "Copies text into a string variable, the text taken as written", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x48A, "_strncpy_raw", "VVSV", kCopy<kRaw, CopyPadded<false>, true>, {"n, p, text, len", "Copies at most some bytes of text, padding with NUL, the text taken as written", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)\nlen: at most this many bytes; a shorter text is padded with NUL bytes up to len bytes, a text of len bytes or more gets no NUL; below 0 counts as 0"}},
    {0x48B, "_mbsncpy_raw", "VVSV", kCopy<kRaw, CopyPadded<true>, true>, {"n, p, text, len", "Copies at most some characters of text, the text taken as written", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)\nlen: at most this many characters; a shorter text is padded with NUL bytes up to len characters, a text of len characters or more gets no NUL; below 0 counts as 0"}},
    {0x48C, "_atoi_raw", "RS", &Measure<kRaw, Atoi>, {"res, text", "Reads the number at the start of a text, the text taken as written", "res: receives the number: leading white space skipped, an optional + or -, decimal digits; 32 bits, wrapping; 0 without digits\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x48D, "_strcmp_raw", "RVVS", &Compare<kRaw, Equal<false, Same>, false>, {"res, n, p, text", "Compares a string with text byte for byte, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x48E, "_stricmp_raw", "RVVS", &Compare<kRaw, Equal<false, AsciiFold>, false>, {"res, n, p, text", "Compares a string with text, ignoring ASCII case, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x48F, "_strncmp_raw", "RVVVS", &Compare<kRaw, Equal<false, Same>, true>, {"res, n, p, len, text", "Compares the first bytes of a string with text, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many bytes are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x490, "_strnicmp_raw", "RVVVS", &Compare<kRaw, Equal<false, AsciiFold>, true>, {"res, n, p, len, text", "Compares the first bytes of a string with text, ignoring ASCII case, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many bytes are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x491, "_mbscmp_raw", "RVVS", &Compare<kRaw, Equal<true, Same>, false>, {"res, n, p, text", "Compares a string with text character by character, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x492, "_mbsicmp_raw", "RVVS", &Compare<kRaw, Equal<true, WideFold>, false>, {"res, n, p, text", "Compares a string with text, ignoring case of Latin letters, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x493, "_mbsncmp_raw", "RVVVS", &Compare<kRaw, Equal<true, Same>, true>, {"res, n, p, len, text", "Compares the first characters of a string with text, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many characters are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x494, "_mbsnicmp_raw", "RVVVS", &Compare<kRaw, Equal<true, WideFold>, true>, {"res, n, p, len, text", "Compares the first characters of a string with text, ignoring case, the text taken as written", "res: receives 0 when equal, 1 when different (no order is given)\nn: the string variable number, 0-1023\np: the byte offset in string variable n (the string may run on past its 256 bytes)\nlen: how many characters are compared (the compare ends at a NUL); 0 or below: equal\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x495, "_strlen_raw", "RS", &Measure<kRaw, ByteLength>, {"res, text", "Measures a text in bytes, the text taken as written", "res: receives the length in bytes, NUL excluded\ntext: the source text, used byte for byte as written (no expansion)"}},
    {0x496, "_mbslen_raw", "RS", &Measure<kRaw, CharLength>, {"res, text", "Measures a text in characters, the text taken as written", "res: receives the length in characters (a lead byte before the NUL is not counted)\ntext: the source text, used byte for byte as written (no expansion)"}},

    {0x497, "_strlist_insert", "VVVSS", &ListInsert<kText, false>, {"n, p, count, first, second", "Inserts a text into a string list", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ncount: the number of entries already in the list at the position (each a NUL-terminated string); they move up to make room\nfirst: the text written with its NUL at the position, in front of the moved entries (expanded)\nsecond: the text written with its NUL after the moved entries (expanded)"}},
    {0x498, "_strlist_insert_raw", "VVVSS", &ListInsert<kRaw, false>, {"n, p, count, first, second", "Inserts a text into a string list, the text taken as written", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ncount: the number of entries already in the list at the position (each a NUL-terminated string); they move up to make room\nfirst: the text written with its NUL at the position, in front of the moved entries (used as written)\nsecond: the text written with its NUL after the moved entries (used as written)"}},
    {0x499, "_strvlist_insert", "VVVVSS", &ListInsert<kText, true>, {"n, p, count, value, first, second", "Inserts a text with a value into a string list", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ncount: the number of entries already in the list at the position (each a NUL-terminated string, then a 4-byte value); they move up to make room\nvalue: stored as a little-endian 32-bit word after second's NUL\nfirst: the text written with its NUL at the position, in front of the moved entries (expanded)\nsecond: the text written with its NUL after the moved entries (expanded)"}},
    {0x49A, "_strvlist_insert_raw", "VVVVSS", &ListInsert<kRaw, true>, {"n, p, count, value, first, second", "Inserts a text with a value into a string list, the text taken as written", "n: the destination string variable, 0-1023\np: the byte offset of the destination in string variable n (may run on past its 256 bytes)\ncount: the number of entries already in the list at the position (each a NUL-terminated string, then a 4-byte value); they move up to make room\nvalue: stored as a little-endian 32-bit word after second's NUL\nfirst: the text written with its NUL at the position, in front of the moved entries (used as written)\nsecond: the text written with its NUL after the moved entries (used as written)"}},
};
// clang-format on

}  // namespace

// Hands out a view of the constant table, which lives as long as the program, so the span may be
// kept. The rows stand in rising order of opcode with gaps after 0x41B and 0x433. In a row the
// signature must match what its handler reads, in the same order: R for ReadVarIndex, V for
// ReadValue, S for ReadString. The compiler does not check this, so a change to a handler's reads
// calls for the same change in its row.
std::span<const OpcodeInfo> StringOpcodes() { return kRows; }

}  // namespace m32vn
