/*
 * Turns a script image into source text that assembles back to the same bytes, unless the caller
 * replaces strings. WalkImage cuts the image into steps, Walk stores them as items, CollectLabels
 * names the jump targets and data blocks, and only then does Run print, because a jump may point
 * forward to a label. Operand expressions go from postfix tokens to infix text and are compiled
 * again for comparison. Each instruction line is likewise assembled again through the names the
 * listing defines, and one that does not reproduce its bytes is printed as raw bytes.
 */
#include "asm/disassembler.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "base/cp932.h"
#include "machine/opcode_notes.h"

namespace m32vn {
namespace {

constexpr uint16_t kGotoOpcode = 0x21A;
constexpr uint16_t kEndScriptOpcode = 0x001;
constexpr size_t kBytesPerLine = 16;

// Neither reader checks bounds, so callers make sure that 2 or 4 bytes are there.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// The digit count is a minimum width: with 4 digits, 0x18 gives 0018 and 0x12345 gives 12345, so
// names of large offsets stay distinct.
std::string Hex(uint64_t v, int digits) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%0*llX", digits, static_cast<unsigned long long>(v));
  return buf;
}

// A name that fails this cannot stand alone as a command word. The words data and enddata are
// refused because the listing uses them to open and close data blocks.
bool IsPlainWord(std::string_view s) {
  auto identChar = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || (c >= '0' && c <= '9');
  };
  return !s.empty() && !(s[0] >= '0' && s[0] <= '9') && std::all_of(s.begin(), s.end(), identChar) && s != "data" &&
         s != "enddata";
}

// ---- Expressions ---------------------------------------------------------------------------

// A decompiled operand: its text, the precedence of its outermost operator (higher binds
// tighter), and whether it is a plain variable or a bare literal, the two cases where
// parentheses change the tokens.
struct Node {
  std::string text;
  int precedence;
  // Also decides what may stand left of an assignment or under token 0x82.
  bool variable = false;
  bool literal = false;
};
// The binary operators lie between these levels, from 10 down to 1, so an assignment used as an
// operand of one gets parentheses.
constexpr int kPrimary = 12;
constexpr int kUnary = 11;
constexpr int kAssignment = 0;

struct BinaryName {
  uint8_t token;
  const char* text;
  int precedence;
};
constexpr BinaryName kBinary[] = {
    {0x88, "*", 10}, {0x89, "/", 10}, {0x8A, "%", 10}, {0x8B, "+", 9},  {0x8C, "-", 9},  {0x8D, "<<", 8},
    {0x8E, ">>", 8}, {0x8F, ">=", 7}, {0x90, ">", 7},  {0x91, "<=", 7}, {0x92, "<", 7},  {0x93, "==", 6},
    {0x94, "!=", 6}, {0x95, "&", 5},  {0x96, "^", 4},  {0x97, "|", 3},  {0x98, "&&", 2}, {0x99, "||", 1},
};

std::string Parenthesized(const Node& n, bool needed) { return needed ? "(" + n.text + ")" : n.text; }

// Postfix tokens to infix text with as few parentheses as the grammar allows. The
// caller checks the result by compiling it again.
std::optional<std::string> ToInfix(std::span<const uint8_t> tokens) {
  // Operands are pushed and operators replace them with their combined text. For v[1] + 2 the
  // tokens are 02 with 1, 01 with 2, 8B and 00: two nodes are pushed, 8B merges them into one, and
  // 00 returns its text.
  std::vector<Node> stack;
  for (size_t i = 0; i < tokens.size();) {
    uint8_t t = tokens[i++];
    if (t == 0x00) {
      // The end token must be the last byte and leave exactly one value; leftover operands or
      // bytes after it make the expression undecodable.
      if (stack.size() != 1 || i != tokens.size()) return std::nullopt;
      return stack[0].text;
    }
    if (t == 0x01 || t == 0x02) {
      if (tokens.size() - i < 4) return std::nullopt;
      // Values are signed, so FF FF FF FF prints as -1.
      std::string n = std::to_string(static_cast<int32_t>(Le32(&tokens[i])));
      i += 4;
      stack.push_back(t == 0x01 ? Node{n, kPrimary, false, true} : Node{"v[" + n + "]", kPrimary, true, false});
      continue;
    }
    if (stack.empty()) return std::nullopt;
    // This reference points into the stack and dies when the binary branch pops, so that branch
    // works on left and right instead.
    Node& top = stack.back();
    if (t == 0x82) {
      // Parentheses around a variable are what makes it a plain value.
      if (!top.variable) return std::nullopt;
      // The new node is no longer a variable, so a second 0x82 in a row is refused.
      top = {"(" + top.text + ")", kPrimary};
    } else if (t >= 0x83 && t <= 0x86) {
      // A minus straight before a literal would fold into it, so -(5) keeps its parentheses.
      char op = "-~!&"[t - 0x83];
      std::string operand = Parenthesized(top, top.precedence < kUnary || (op == '-' && top.literal));
      // The space keeps two & operators in a row from reading as the && operator.
      top = {std::string(1, op) + (op == '&' && operand.starts_with('&') ? " " : "") + operand, kUnary};
    } else if (t == 0x87) {
      // v[5] would name cell 5 directly; a computed index of 5 is written v[(5)].
      top = {"v[" + Parenthesized(top, top.literal) + "]", kPrimary, true, false};
    } else {
      if (stack.size() < 2) return std::nullopt;
      Node right = std::move(stack.back());
      stack.pop_back();
      Node& left = stack.back();
      if (t == 0x9B) {
        if (!left.variable) return std::nullopt;
        // The right side needs no parentheses, since nothing binds looser than an assignment; a
        // nested one prints as v[1] = v[2] = 3.
        left = {left.text + " = " + right.text, kAssignment};
        continue;
      }
      auto op = std::find_if(std::begin(kBinary), std::end(kBinary), [&](const BinaryName& b) { return b.token == t; });
      if (op == std::end(kBinary)) return std::nullopt;
      // Operators of one level group to the left, so only the right operand gets parentheses at
      // equal precedence. Subtracting 3 from 1 - 2 prints 1 - 2 - 3, while subtracting 2 - 3 from
      // 1 prints 1 - (2 - 3).
      left = {Parenthesized(left, left.precedence < op->precedence) + " " + op->text + " " +
                  Parenthesized(right, right.precedence <= op->precedence),
              op->precedence};
    }
  }
  // The tokens ran out without an end token.
  return std::nullopt;
}

// ---- Strings ---------------------------------------------------------------------------------

// Characters that convert to UTF-8 and back to the same bytes print as text; every other
// byte as \xHH, so the assembler rebuilds the string exactly.
std::string StringLiteral(std::span<const uint8_t> bytes) {
  std::string out = "\"";
  for (size_t i = 0; i < bytes.size();) {
    uint8_t b = bytes[i];
    // A two-byte character that converts is consumed whole below, so a second byte equal to a
    // backslash is not escaped by mistake.
    if (b == '"' || b == '\\') {
      out += '\\';
      out += static_cast<char>(b);
      ++i;
      continue;
    }
    // A lead byte in last place is tried alone, so the view never reaches past the string.
    size_t n = IsLeadByte(b) && i + 1 < bytes.size() ? 2 : 1;
    std::string_view ch(reinterpret_cast<const char*>(&bytes[i]), n);
    if (b >= 0x20 && b != 0x7F) {
      auto utf8 = Cp932ToUtf8Strict(ch);
      // Some CP932 characters have more than one code, and converting back picks just one of them;
      // comparing the bytes catches the others.
      if (utf8 && Utf8ToCp932Strict(*utf8) == ch) {
        out += *utf8;
        i += n;
        continue;
      }
    }
    out += "\\x" + Hex(b, 2);
    // Only one byte is consumed even when a pair failed, so the second byte is then judged on its
    // own.
    ++i;
  }
  return out + "\"";
}

// ---- Instructions ---------------------------------------------------------------------------

class Disassembler {
 public:
  // The image, the instruction set and the options are held by view or reference and must outlive
  // the call to Run.
  Disassembler(std::span<const uint8_t> image, const InstructionSet& set, const DisasmOptions& options)
      : image_(image), set_(set), options_(options) {}

  std::string Run() {
    Walk();
    // The assembler appends the final end instruction itself.
    bool implicitEnd = !items_.empty() && items_.back().kind == Item::kInstruction &&
                       items_.back().pos + 4 == image_.size() && Le16(&image_[items_.back().pos]) == kEndScriptOpcode &&
                       items_.back().length == 4;
    CollectLabels();
    std::string out;
    // An empty image gets this line too, as does one that ends in raw bytes or data.
    if (!implicitEnd) out += "  .noend  ; the image does not end with the final end instruction\n";
    for (size_t k = 0; k < items_.size(); ++k) {
      const Item& item = items_[k];
      if (auto it = jumpNames_.find(item.pos); it != jumpNames_.end() && it->second[0] == 'L')
        out += it->second + ":\n";
      // This comes after the label is printed, so a jump to the final end instruction still finds
      // its label although the instruction itself is left out.
      if (implicitEnd && k + 1 == items_.size()) break;
      std::span<const uint8_t> bytes = image_.subspan(item.pos, item.length);
      if (item.kind == Item::kData) {
        // The first 8 bytes are the goto header and its target. A block at 0x10 with length 0x0C
        // prints as D_0018 with 4 bytes.
        out += "  data " + DataName(item.pos + 8) + "\n";
        ByteLines(out, "    byte", bytes.subspan(8), "");
        out += "  enddata\n";
      } else if (auto line = item.kind == Item::kInstruction ? Instruction(item, bytes) : std::nullopt) {
        out += "  " + *line + "\n";
      } else {
        ByteLines(out, "  .bytes", bytes, item.note);
      }
    }
    return out;
  }

 private:
  struct Item {
    enum Kind { kInstruction, kData, kRaw } kind;
    size_t pos;
    size_t length;
    const OpcodeInfo* row = nullptr;
    // When this is nullopt the instruction is printed as raw bytes.
    std::optional<std::vector<OperandSpan>> operands;
    std::string note;  // for raw bytes: what they are
  };

  static std::string DataName(size_t offset) { return "D_" + Hex(offset, 4); }

  // Instruction by instruction, by their lengths, never reading past the image.
  void Walk() {
    WalkImage(image_, [&](const ImageStep& st) {
      switch (st.kind) {
        case ImageStep::kShortHeader:
          items_.push_back({Item::kRaw, st.pos, st.length, nullptr, {}, "an incomplete instruction header"});
          break;
        case ImageStep::kShortLength:
          items_.push_back({Item::kRaw, st.pos, 4, nullptr, {}, "a header whose length is below 4"});
          break;
        case ImageStep::kPastEnd:
          items_.push_back(
              {Item::kRaw, st.pos, st.length, nullptr, {}, "an instruction that runs past the end of the image"});
          break;
        case ImageStep::kData: items_.push_back({Item::kData, st.pos, st.length, nullptr, {}, {}}); break;
        case ImageStep::kInstruction: {
          std::span<const uint8_t> bytes = image_.subspan(st.pos, st.length);
          // Opcodes from 0x1000 up are not looked up at all, so they come out as raw bytes
          // whatever the set contains.
          const OpcodeInfo* row = st.opcode < 0x1000 ? set_.Find(st.opcode) : nullptr;
          if (row != nullptr) {
            // The note is used only if the instruction cannot be written as a source line and
            // falls back to raw bytes.
            items_.push_back({Item::kInstruction, st.pos, st.length, row, SplitOperands(*row, bytes),
                              std::string(row->name) + " (0x" + Hex(st.opcode, 3) + ")"});
          } else {
            items_.push_back({Item::kRaw,
                              st.pos,
                              st.length,
                              nullptr,
                              {},
                              st.opcode < 0x1000 ? "opcode 0x" + Hex(st.opcode, 3) + " is not in the table"
                                                 : "opcode 0x" + Hex(st.opcode, 4) + ", skipped by the machine"});
          }
          break;
        }
      }
    });
  }

  // Jump targets that are instruction starts get L_ labels, data starts their D_ names.
  void CollectLabels() {
    std::set<size_t> starts, dataStarts;
    for (const Item& item : items_) {
      starts.insert(item.pos);
      if (item.kind == Item::kData) {
        dataStarts.insert(item.pos + 8);
        // Data blocks are named even when no jump leads to them, because their names are printed
        // in any case.
        names_.emplace(DataName(item.pos + 8), item.pos + 8);
      }
    }
    // A second pass is needed because a jump may lead to an item further on. A target inside an
    // item, other than the start of a block's data, gets no name and prints as a number.
    for (const Item& item : items_) {
      if (!item.operands) continue;
      for (const OperandSpan& span : *item.operands) {
        if (span.kind != 'J') continue;
        uint32_t target = Le32(&image_[item.pos + span.offset]);
        if (starts.count(target)) jumpNames_.emplace(target, "L_" + Hex(target, 4));
        else if (dataStarts.count(target)) jumpNames_.emplace(target, DataName(target));
      }
    }
    for (const auto& [target, name] : jumpNames_) names_.emplace(name, target);
  }

  std::string CommandWord(const OpcodeInfo& row) const {
    // Several opcodes may share a name, and the bare name stands for the first row. Other rows,
    // and names that are not plain words, get the opcode added, as in name@0x21A.
    if (IsPlainWord(row.name) && set_.FindByName(row.name) == &row) return row.name;
    return std::string(row.name) + "@0x" + Hex(row.opcode, 3);
  }

  // The instruction as a source line, if one assembles back to exactly these bytes.
  std::optional<std::string> Instruction(const Item& item, std::span<const uint8_t> bytes) const {
    if (!item.operands) return std::nullopt;
    const auto& spans = *item.operands;
    std::string word = CommandWord(*item.row);
    std::vector<std::string> ops;
    std::vector<std::pair<size_t, const OperandSpan*>> stringOps;  // text operands: index into ops
    size_t first = 0;
    const SubcommandInfo* sub = nullptr;
    if (!item.row->subcommands.empty()) {
      // Byte 4, the first after the opcode and length, holds the sub-command number.
      sub = OpcodeTable::FindSub(*item.row, bytes[4]);
      auto byName = sub->name != nullptr ? set_.FindSubcommand(sub->name) : std::nullopt;
      // The sub-command's own name replaces the command word only if it leads back to this very
      // sub-command and no command has the same name; otherwise the number becomes the first
      // operand.
      if (byName && byName->sub == sub && IsPlainWord(sub->name) && set_.FindByName(sub->name) == nullptr)
        word = sub->name;
      else ops.push_back(std::to_string(sub->number));
      // The sub-command number is already expressed by the word or by the first operand, so its
      // span is skipped.
      first = 1;
    }
    // The machine's state fields are left out while they hold their initial zeros.
    bool state = std::any_of(spans.begin(), spans.end(), [&](const OperandSpan& s) {
      return (s.kind == 'H' || s.kind == 'Y') &&
             std::any_of(&bytes[s.offset], &bytes[s.offset] + s.length, [](uint8_t b) { return b != 0; });
    });
    for (size_t k = first; k < spans.size(); ++k) {
      const OperandSpan& s = spans[k];
      // It is all or nothing: one nonzero byte in any state field makes all of them print.
      if (!state && (s.kind == 'H' || s.kind == 'Y')) continue;
      auto text = Operand(s, bytes.subspan(s.offset, s.length));
      if (!text) return std::nullopt;
      // The index is taken from ops, not spans, since skipped state fields and the sub-command
      // number shift the two against each other.
      if (s.kind == 'S') stringOps.emplace_back(ops.size(), &s);
      ops.push_back(std::move(*text));
    }
    // Reads word and ops by reference, so calling it again after a string is replaced gives the
    // new line.
    auto join = [&] {
      std::string line = word;
      for (size_t k = 0; k < ops.size(); ++k) line += (k == 0 ? " " : ", ") + ops[k];
      return line;
    };
    std::string line = join();
    // Checked by assembling it again, so that any doubt ends in exact raw bytes.
    NameLookup lookup = [this](std::string_view name) -> std::optional<int64_t> {
      auto it = names_.find(name);
      return it == names_.end() ? std::nullopt : std::optional<int64_t>(it->second);
    };
    auto again = AssembleInstruction(line, set_, lookup, nullptr);
    if (!again || !std::equal(again->begin(), again->end(), bytes.begin(), bytes.end())) return std::nullopt;
    // Strings are replaced only after the check, which must see the original text. A line with
    // replaced text may therefore assemble to other bytes.
    if (options_.strings) {
      bool changed = false;
      for (auto [k, span] : stringOps) {
        // The last byte of the span is the string's terminator and is not passed on.
        StringSite site{item.pos, word, static_cast<int>(k), bytes.subspan(span->offset, span->length - 1)};
        if (auto text = options_.strings(site)) {
          ops[k] = StringLiteral({reinterpret_cast<const uint8_t*>(text->data()), text->size()});
          changed = true;
        }
      }
      if (changed) line = join();
    }
    // Added last, so the explanation is never part of the text that is checked.
    if (options_.explain) line += Explanation(*item.row, sub, first == 1 && word == item.row->name, state);
    return line;
  }

  std::optional<std::string> Operand(const OperandSpan& s, std::span<const uint8_t> b) const {
    switch (s.kind) {
      case 'V':
      case 'R': return DecompileExpression(b);
      case 'A': {
        // The first byte is a flag and the expression follows it. Values other than 1 print no
        // mark, so it is left to the check in Instruction to reject a flag that the text cannot
        // reproduce.
        auto text = DecompileExpression(b.subspan(1));
        if (!text) return std::nullopt;
        return b[0] == 1 ? "ref " + *text : *text;
      }
      case 'S': return StringLiteral(b.first(b.size() - 1));
      case 'J':
        // A target without a label falls through and prints as a plain number.
        if (auto it = jumpNames_.find(Le32(b.data())); it != jumpNames_.end()) return it->second;
        [[fallthrough]];
      case 'D':
      case 'H': return std::to_string(static_cast<int32_t>(Le32(b.data())));
      case 'B':
      case 'Y': return std::to_string(b[0]);
      default: return std::nullopt;
    }
  }

  // "  ; slot, x, y": the names of the operands as written, for --explain.
  static std::string Explanation(const OpcodeInfo& row, const SubcommandInfo* sub, bool subNumberShown, bool state) {
    const OpcodeNote* note = FindOpcodeNote(row, sub);
    if (note == nullptr) return "";
    std::vector<std::string> names = SplitOperandNames(note->operandNames);
    std::string_view sig = sub != nullptr ? sub->operands : row.operands;
    std::string out;
    size_t n = 0;
    for (char c : sig) {
      // The star is not an operand: it takes no name and only adds dots to what is already
      // written.
      if (c == '*') {
        if (!out.empty()) out += "...";
        continue;
      }
      char kind = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      std::string name = n < names.size() ? names[n] : "?";
      // Counted before state fields are skipped, so the names after them stay matched to their
      // operands.
      ++n;
      if (!state && (kind == 'H' || kind == 'Y')) continue;
      // An operand whose meaning is more than its name says it in brackets, shortened.
      std::string meaning = MeaningOf(note->meanings, name);
      // The cut falls at the last space up to index 57, so with the dots the shortened text has at
      // most 60 characters.
      if (meaning.size() > 60) meaning = meaning.substr(0, meaning.rfind(' ', 57)) + "...";
      out += (out.empty() ? "" : ", ") + name + (meaning.empty() ? "" : " [" + meaning + "]");
    }
    if (subNumberShown) out = "sub" + std::string(out.empty() ? "" : ", ") + out;
    std::string result = "  ; ";
    if (!out.empty()) result += out + " - ";
    return result + note->summary;
  }

  static void ByteLines(std::string& out, const char* directive, std::span<const uint8_t> bytes,
                        const std::string& note) {
    for (size_t i = 0; i < bytes.size(); i += kBytesPerLine) {
      out += directive;
      for (size_t k = i; k < std::min(bytes.size(), i + kBytesPerLine); ++k)
        out += (k == i ? " 0x" : ", 0x") + Hex(bytes[k], 2);
      // Only the first line of a run carries the note.
      if (i == 0 && !note.empty()) out += "  ; " + note;
      out += "\n";
    }
  }

  std::span<const uint8_t> image_;
  const InstructionSet& set_;
  const DisasmOptions& options_;
  std::vector<Item> items_;
  std::map<size_t, std::string> jumpNames_;            // jump target -> label printed for it
  // The check in Instruction resolves names here, so a name missing from this map would turn its
  // jump into raw bytes.
  std::map<std::string, int64_t, std::less<>> names_;  // every label the listing defines
};

}  // namespace

// Steps arrive in image order without gaps or overlaps. Each round moves on by at least 4 bytes or
// ends the walk, so it finishes on any input.
void WalkImage(std::span<const uint8_t> image, const std::function<void(const ImageStep&)>& step) {
  for (size_t pos = 0; pos < image.size();) {
    const size_t left = image.size() - pos;
    if (left < 4) {
      step({ImageStep::kShortHeader, pos, left, 0});
      break;
    }
    const uint16_t opcode = Le16(&image[pos]);
    const size_t length = Le16(&image[pos + 2]);
    if (length < 4) {
      step({ImageStep::kShortLength, pos, 4, opcode});
      // Such a length cannot be followed, so only the header is stepped over and reading resumes
      // right behind it.
      pos += 4;
      continue;
    }
    if (length > left) {
      step({ImageStep::kPastEnd, pos, left, opcode});
      break;
    }
    // A goto that jumps exactly to its own end and has bytes after its target carries data in
    // them. At 0x10 with length 0x0C the target must be 0x1C; a goto of 8 bytes has no room for
    // data and stays an instruction.
    const bool data = opcode == kGotoOpcode && length > 8 && Le32(&image[pos + 4]) == pos + length;
    step({data ? ImageStep::kData : ImageStep::kInstruction, pos, length, opcode});
    pos += length;
  }
}

std::optional<std::string> DecompileExpression(std::span<const uint8_t> tokens) {
  auto text = ToInfix(tokens);
  if (!text) return std::nullopt;
  auto again = CompileExpression(*text, nullptr);
  // Both lengths are compared too, so a shorter or longer result also counts as a mismatch.
  if (!again || !std::equal(again->begin(), again->end(), tokens.begin(), tokens.end())) return std::nullopt;
  return text;
}

std::string Disassemble(std::span<const uint8_t> image) { return Disassemble(image, InstructionSet::Engine()); }

std::string Disassemble(std::span<const uint8_t> image, const InstructionSet& set) {
  // The temporary options live until the call returns, which is long enough for the reference the
  // disassembler keeps.
  return Disassemble(image, set, DisasmOptions{});
}

std::string Disassemble(std::span<const uint8_t> image, const InstructionSet& set, const DisasmOptions& options) {
  return Disassembler(image, set, options).Run();
}

}  // namespace m32vn
