/*
 * Turns script source text into a binary image of length-prefixed instructions. The source is
 * split into lines, a first pass collects constants, and a second pass writes opcodes and operands
 * into one byte buffer. An operand word that names something leaves four zero bytes, patched once
 * the second pass has fixed the offsets. Expression operands go through a small compiler that
 * emits postfix tokens. Errors are collected with line and column instead of stopping the run, and
 * bytes are handed out only if there are none.
 */
#include "asm/assembler.h"

#include <algorithm>
#include <cstring>

#include "base/cp932.h"

namespace m32vn {
namespace {

// Carries the bytes of a data block: the block is written as one goto whose target is its own end,
// so execution steps over the data.
constexpr uint16_t kGotoOpcode = 0x21A;
constexpr uint16_t kEndScriptOpcode = 0x001;
// The length field in an instruction's header is 16 bits wide, and the length counts the header
// too.
constexpr size_t kMaxInstructionLength = 0xFFFF;
// Deep enough for any real script; it keeps hostile input from exhausting the stack.
constexpr int kMaxNesting = 400;

// Plain ASCII ranges, so the bytes of a multi-byte UTF-8 character never count as part of a name,
// whatever the locale or the signedness of char.
bool IsIdentStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsIdentChar(char c) { return IsIdentStart(c) || (c >= '0' && c <= '9'); }
// The carriage return counts as a space because lines are cut at '\n' alone; in a file with CRLF
// endings it is trimmed away here.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool IsIdentifier(std::string_view s) {
  return !s.empty() && IsIdentStart(s[0]) && std::all_of(s.begin(), s.end(), IsIdentChar);
}

// Trimming keeps the view inside the original text, so error columns stay right.
std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && IsSpace(s.front())) s.remove_prefix(1);
  return s;
}
std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && IsSpace(s.back())) s.remove_suffix(1);
  return s;
}

std::string Quote(std::string_view s) { return "'" + std::string(s) + "'"; }

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Bytes of the well-formed UTF-8 character that s starts with, or 0.
size_t Utf8Length(std::string_view s) {
  // Reads the first byte unconditionally, so s must not be empty. Lead bytes 0xC0, 0xC1 and 0xF5
  // upward give 0, as does a character cut off by the end of s.
  uint8_t b = static_cast<uint8_t>(s[0]);
  size_t n = b < 0x80 ? 1 : b >= 0xC2 && b < 0xE0 ? 2 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xF0 && b < 0xF5 ? 4 : 0;
  if (n == 0 || n > s.size()) return 0;
  for (size_t i = 1; i < n; ++i)
    if ((static_cast<uint8_t>(s[i]) & 0xC0) != 0x80) return 0;
  return n;
}

// Decimal, or hexadecimal after 0x, up to 0xFFFFFFFF; the whole text must be the number.
std::optional<uint32_t> ParseUnsigned(std::string_view s) {
  int base = 10;
  // A bare "0x" fails the size test, stays decimal and is then refused at the 'x'. A leading zero
  // does not mean octal: "010" is ten.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    base = 16;
    s.remove_prefix(2);
  }
  if (s.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    int d = HexDigit(c);
    // HexDigit also accepts letters in a decimal number, so the comparison with the base is what
    // refuses "12ab".
    if (d < 0 || d >= base) return std::nullopt;
    v = v * base + d;
    // Checked after each digit, so v is at most 0xFFFFFFFF before the next multiplication and the
    // 64-bit value cannot wrap, however long the number is.
    if (v > 0xFFFFFFFFull) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// Multi-byte values are stored low byte first: 0x21A becomes 1A 02.
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}
void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// Overwrites bytes already in the buffer; pos and the byte after it must exist, because nothing
// here grows the vector.
void Set16(std::vector<uint8_t>& out, size_t pos, uint16_t v) {
  out[pos] = static_cast<uint8_t>(v);
  out[pos + 1] = static_cast<uint8_t>(v >> 8);
}
void Set32(std::vector<uint8_t>& out, size_t pos, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[pos + i] = static_cast<uint8_t>(v >> (8 * i));
}

// Columns count characters, not bytes, so they match what an editor shows.
int ColumnOf(std::string_view lineText, std::string_view at) {
  // Works by pointer distance, so at has to be a view into lineText itself, not a copy. For "é x"
  // the 'x' is at byte 3, but the second byte of é is a continuation byte and is not counted,
  // giving column 3.
  ptrdiff_t offset = at.data() - lineText.data();
  offset = std::clamp<ptrdiff_t>(offset, 0, static_cast<ptrdiff_t>(lineText.size()));
  int column = 1;
  for (ptrdiff_t i = 0; i < offset; ++i)
    if ((static_cast<uint8_t>(lineText[i]) & 0xC0) != 0x80) ++column;
  return column;
}

using Constants = std::map<std::string, int64_t, std::less<>>;

// ---- Expressions ------------------------------------------------------------------------

struct Diagnostic {
  std::string_view at;  // inside the text being compiled
  std::string message;
};

struct BinaryOperator {
  std::string_view text;
  int precedence;  // higher binds tighter
  uint8_t token;
};
// Precedence 1 is the loosest level and 10 the tightest. Assignment is absent because it
// associates to the right and needs a variable on its left; Assign handles it.
constexpr BinaryOperator kBinaryOperators[] = {
    {"*", 10, 0x88}, {"/", 10, 0x89}, {"%", 10, 0x8A}, {"+", 9, 0x8B},  {"-", 9, 0x8C},  {"<<", 8, 0x8D},
    {">>", 8, 0x8E}, {">=", 7, 0x8F}, {">", 7, 0x90},  {"<=", 7, 0x91}, {"<", 7, 0x92},  {"==", 6, 0x93},
    {"!=", 6, 0x94}, {"&", 5, 0x95},  {"^", 4, 0x96},  {"|", 3, 0x97},  {"&&", 2, 0x98}, {"||", 1, 0x99},
};
// Longest first, so that "<<" is not read as two "<".
constexpr std::string_view kOperatorSpellings[] = {"||", "&&", "==", "!=", "<=", ">=", "<<", ">>", "+",
                                                   "-",  "*",  "/",  "%",  "<",  ">",  "&",  "^",  "|",
                                                   "~",  "!",  "=",  "(",  ")",  "[",  "]"};

// Infix source to postfix tokens by recursive descent, one function per precedence tier.
class ExpressionCompiler {
 public:
  // One object compiles one text: the token list and position are not reset. The text is only
  // viewed and must outlive the compiler and its error. With null constants every name other than
  // an indexed v is refused.
  ExpressionCompiler(std::string_view text, const Constants* constants) : text_(text), constants_(constants) {}

  // Appends the tokens and the end token to out; false with error() set on failure.
  bool Compile(std::vector<uint8_t>& out) {
    // Tokens are written straight to the caller's buffer as they are parsed, so a failed compile
    // can leave a partial expression behind.
    out_ = &out;
    if (!Lex()) return false;
    if (tokens_.front().kind == Token::kEnd) {
      Fail(text_, "empty expression");
      return false;
    }
    if (Assign() == Shape::kFailed) return false;
    // A complete expression followed by more tokens, such as "1 2", ends up here, since no parsing
    // function consumes the second operand.
    if (Peek().kind != Token::kEnd) {
      Fail(Peek().text, "unexpected " + Quote(Peek().text));
      return false;
    }
    out.push_back(0x00);
    return true;
  }
  const Diagnostic& error() const { return error_; }

 private:
  struct Token {
    enum Kind { kEnd, kInt, kName, kOp } kind;
    std::string_view text;
    uint32_t value = 0;
  };
  // What a parsed operand is: only a plain variable can be assigned to or made
  // non-assignable by parentheses.
  enum class Shape { kFailed, kValue, kVariable };

  bool Lex() {
    size_t i = 0;
    while (true) {
      while (i < text_.size() && IsSpace(text_[i])) ++i;
      if (i == text_.size()) break;
      char c = text_[i];
      size_t start = i;
      // Takes letters along with the digits, so "12ab" is reported as one bad integer instead of
      // being read as 12 followed by a name.
      if (c >= '0' && c <= '9') {
        while (i < text_.size() && IsIdentChar(text_[i])) ++i;
        std::string_view number = text_.substr(start, i - start);
        auto v = ParseUnsigned(number);
        if (!v) {
          Fail(number, "bad integer " + Quote(number) + " (decimal or 0x hex, at most 0xFFFFFFFF)");
          return false;
        }
        tokens_.push_back({Token::kInt, number, *v});
      } else if (IsIdentStart(c)) {
        while (i < text_.size() && IsIdentChar(text_[i])) ++i;
        tokens_.push_back({Token::kName, text_.substr(start, i - start)});
      } else {
        auto op = std::find_if(std::begin(kOperatorSpellings), std::end(kOperatorSpellings),
                               [&](std::string_view s) { return text_.substr(i).starts_with(s); });
        if (op == std::end(kOperatorSpellings)) {
          Fail(text_.substr(i, 1), "unexpected character " + Quote(text_.substr(i, 1)));
          return false;
        }
        i += op->size();
        tokens_.push_back({Token::kOp, text_.substr(start, op->size())});
      }
    }
    // The end token is an empty view placed at the end of the text, which gives errors about a
    // missing operand or bracket a real column. It also guarantees that the token list is never
    // empty.
    tokens_.push_back({Token::kEnd, text_.substr(text_.size())});
    return true;
  }

  // Looking past the last token yields the end token again, so callers may look ahead without
  // checking how many tokens are left.
  const Token& Peek(size_t ahead = 0) const { return tokens_[std::min(pos_ + ahead, tokens_.size() - 1)]; }
  bool IsOp(std::string_view op, size_t ahead = 0) const {
    return Peek(ahead).kind == Token::kOp && Peek(ahead).text == op;
  }

  // Keeps only the first message, so an outer function that also fails cannot replace the more
  // precise inner one. Returning kFailed lets callers report and leave in one statement.
  Shape Fail(std::string_view at, std::string message) {
    if (error_.message.empty()) error_ = {at, std::move(message)};
    return Shape::kFailed;
  }

  // An integer is the token 0x01 and four bytes, low byte first: 5 becomes 01 05 00 00 00.
  void Literal(uint32_t v) {
    out_->push_back(0x01);
    Put32(*out_, v);
  }

  // The value of an integer literal or a named constant ahead, if that is what is there.
  std::optional<uint32_t> LiteralAhead(size_t ahead) const {
    const Token& t = Peek(ahead);
    if (t.kind == Token::kInt) return t.value;
    if (t.kind != Token::kName || constants_ == nullptr) return std::nullopt;
    auto it = constants_->find(t.text);
    if (it == constants_->end()) return std::nullopt;
    // Constants are stored in 64 bits but were range-checked when defined, so the cast only folds
    // negatives: -1 becomes 0xFFFFFFFF.
    return static_cast<uint32_t>(it->second);
  }

  // Assignment: lowest precedence, right-associative, onto a variable only.
  Shape Assign() {
    // Counts nesting through parentheses, indexes and chained assignments, which all come back
    // through here. Failing returns leave the counter raised, which does not matter because a
    // failure ends the whole compile.
    if (++depth_ > kMaxNesting) return Fail(Peek().text, "expression nested too deeply");
    Shape left = Binary(1);
    if (left != Shape::kFailed && IsOp("=")) {
      std::string_view at = Peek().text;
      ++pos_;
      if (left != Shape::kVariable) return Fail(at, "the left side of '=' is not a variable");
      // Recursing into Assign makes chains group to the right. "v[1] = v[2] = 3" emits cell 1,
      // cell 2, the literal 3, then 0x9B twice, so the inner assignment is completed first.
      if (Assign() == Shape::kFailed) return Shape::kFailed;
      out_->push_back(0x9B);
      left = Shape::kValue;
    }
    --depth_;
    return left;
  }

  // Binary operators at or above a precedence, left-associative.
  Shape Binary(int minPrecedence) {
    // Precedence climbing: the right operand is parsed one level tighter than the operator. In "1
    // - 2 - 3" the inner call stops at the second '-', because 9 is below 10, so the output is 1,
    // 2, 0x8C, 3, 0x8C. "1 + 2 * 3" gives 1, 2, 3, 0x88, 0x8B. Each recursion raises the minimum,
    // so the depth here is bounded without counting it in depth_.
    Shape left = Unary();
    while (left != Shape::kFailed) {
      const Token& t = Peek();
      auto op = std::find_if(std::begin(kBinaryOperators), std::end(kBinaryOperators),
                             [&](const BinaryOperator& b) { return t.kind == Token::kOp && t.text == b.text; });
      if (op == std::end(kBinaryOperators) || op->precedence < minPrecedence) break;
      ++pos_;
      if (Binary(op->precedence + 1) == Shape::kFailed) return Shape::kFailed;
      out_->push_back(op->token);
      // The result of an operator is a value, which is how "v[1] + 2 = 3" gets refused as an
      // assignment.
      left = Shape::kValue;
    }
    return left;
  }

  Shape Unary() {
    static constexpr std::pair<std::string_view, uint8_t> kUnary[] = {
        {"-", 0x83}, {"~", 0x84}, {"!", 0x85}, {"&", 0x86}};
    for (const auto& [spelling, token] : kUnary) {
      if (!IsOp(spelling)) continue;
      // A minus in front of a literal is part of the literal: -5 is the token 0x01 -5.
      if (token == 0x83) {
        if (auto v = LiteralAhead(1)) {
          pos_ += 2;
          // Negation modulo 2^32: 5 becomes 0xFFFFFFFB. In "1 - 5" the minus never gets here,
          // because Binary has already consumed it as an operator.
          Literal(0u - *v);
          return Shape::kValue;
        }
      }
      // Prefix operators recurse without passing through Assign, so a long run of them needs its
      // own count against the same limit.
      if (++depth_ > kMaxNesting) return Fail(Peek().text, "expression nested too deeply");
      ++pos_;
      if (Unary() == Shape::kFailed) return Shape::kFailed;
      --depth_;
      out_->push_back(token);
      return Shape::kValue;
    }
    return Primary();
  }

  Shape Primary() {
    const Token& t = Peek();
    // Tried before the check for v, which cannot clash because DefineName refuses to define that
    // name.
    if (auto v = LiteralAhead(0)) {
      ++pos_;
      Literal(*v);
      return Shape::kValue;
    }
    if (t.kind == Token::kName && t.text == "v" && IsOp("[", 1)) return Cell();
    if (t.kind == Token::kName) return Fail(t.text, "unknown name " + Quote(t.text));
    if (IsOp("(")) {
      ++pos_;
      Shape inner = Assign();
      if (inner == Shape::kFailed || !Expect(")")) return Shape::kFailed;
      // Parentheses make a variable a plain value; around anything else they only group.
      if (inner == Shape::kVariable) out_->push_back(0x82);
      // A plain value even when a variable stood inside, so "(v[1]) = 2" is an error while "(v[1]
      // = 2)" is allowed.
      return Shape::kValue;
    }
    if (t.kind == Token::kEnd) return Fail(t.text, "the expression ends where an operand should be");
    return Fail(t.text, "expected an operand before " + Quote(t.text));
  }

  // v[N] with a literal N names cell N directly; any other index is computed and read
  // indirectly.
  Shape Cell() {
    // Steps over 'v' and '[', which Primary has already seen.
    pos_ += 2;
    bool negative = IsOp("-");
    size_t n = negative ? 1 : 0;
    // Direct only if the closing bracket follows the literal at once. "v[1020]" becomes 02 FC 03
    // 00 00. "v[1+2]" fails the test at the '+', so the index is compiled as an expression and
    // followed by 0x87.
    if (auto v = LiteralAhead(n); v && IsOp("]", n + 1)) {
      pos_ += n + 2;
      out_->push_back(0x02);
      Put32(*out_, negative ? 0u - *v : *v);
      return Shape::kVariable;
    }
    if (Assign() == Shape::kFailed || !Expect("]")) return Shape::kFailed;
    out_->push_back(0x87);
    // An indirectly read cell is still a variable, so "v[v[2]] = 1" can be assigned to.
    return Shape::kVariable;
  }

  bool Expect(std::string_view op) {
    if (IsOp(op)) {
      ++pos_;
      return true;
    }
    Fail(Peek().text, "expected " + Quote(op));
    return false;
  }

  std::string_view text_;
  // May be null; it is borrowed, as is the text.
  const Constants* constants_;
  std::vector<Token> tokens_;
  size_t pos_ = 0;
  int depth_ = 0;
  std::vector<uint8_t>* out_ = nullptr;
  Diagnostic error_;
};

// ---- Lines -------------------------------------------------------------------------------

struct Line {
  // The views in this struct point into the source text, which must stay alive as long as the line
  // is used.
  int number = 0;
  std::string_view text;   // the whole line, for columns
  std::string_view label;  // empty when there is none
  std::string_view word;   // command or directive; empty on a line with only a label
  std::vector<std::string_view> operands;
};

// Splits a line into label, word and operands; nullopt (with the error recorded) when the
// line cannot even be split.
std::optional<Line> SplitLine(int number, std::string_view text, std::vector<AsmError>& errors) {
  Line line;
  line.number = number;
  line.text = text;
  auto fail = [&](std::string_view at, std::string message) {
    // ColumnOf needs a view into the whole line, which is why each piece below is cut out with
    // substr and never copied.
    errors.push_back({number, ColumnOf(text, at), std::move(message)});
    return std::nullopt;
  };
  // The comment starts at the first ';' outside a string.
  size_t end = text.size();
  bool inString = false;
  size_t quote = 0;
  for (size_t i = 0; i < text.size() && end == text.size(); ++i) {
    char c = text[i];
    if (inString) {
      // Skips the escaped character, so a quote written as \" does not end the string and a ';'
      // after it is not taken for a comment.
      if (c == '\\') ++i;
      else if (c == '"') inString = false;
    } else if (c == '"') {
      inString = true;
      quote = i;
    } else if (c == ';') {
      end = i;
    }
  }
  if (inString) return fail(text.substr(quote), "unterminated string");
  std::string_view rest = TrimLeft(text.substr(0, end));
  size_t n = 0;
  while (n < rest.size() && IsIdentChar(rest[n])) ++n;
  // The colon must follow the name directly: "loop:" is a label, "loop :" is not and leaves "loop"
  // as the command word.
  if (n > 0 && IsIdentStart(rest[0]) && n < rest.size() && rest[n] == ':') {
    line.label = rest.substr(0, n);
    rest = rest.substr(n + 1);
  }
  rest = Trim(rest);
  n = 0;
  while (n < rest.size() && !IsSpace(rest[n])) ++n;
  // The word runs to the next space, so name@opcode stays in one piece for Instruction to take
  // apart.
  line.word = rest.substr(0, n);
  std::string_view args = Trim(rest.substr(n));
  if (args.empty()) return line;
  // Operands are separated by commas outside brackets, parentheses and strings.
  int depth = 0;
  size_t start = 0;
  for (size_t i = 0; i <= args.size(); ++i) {
    // A comma is assumed after the last character, so the final operand is stored by the same
    // branch as the others. It also turns a trailing comma, as in "1,", into a missing operand.
    char c = i < args.size() ? args[i] : ',';
    // Ends on the closing quote, so commas and brackets inside a string neither split operands nor
    // change the depth. An unterminated string was already refused above.
    if (c == '"') {
      for (++i; i < args.size() && args[i] != '"'; ++i)
        if (args[i] == '\\') ++i;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      --depth;
    } else if (c == ',' && (depth <= 0 || i == args.size())) {
      // Unbalanced brackets do not fail here. A surplus ')' makes the depth negative and commas
      // still split, while an unclosed '(' lets the operand run to the end of the line; the code
      // that parses the operand then reports the error.
      std::string_view operand = Trim(args.substr(start, i - start));
      if (operand.empty()) return fail(args.substr(std::min(i, args.size())), "missing operand");
      line.operands.push_back(operand);
      start = i + 1;
    }
  }
  return line;
}

// One entry of an operand signature. Hidden letters are the state fields, which a script line
// normally leaves out.
struct Letter {
  char kind;  // upper case
  bool optional;
  bool repeat;
  bool hidden() const { return kind == 'H' || kind == 'Y'; }
};

// A lower-case letter is an optional operand and a '*' after a letter repeats it. "Vb*" is thus
// one required V, then an optional B that may occur many times.
std::vector<Letter> ParseSignature(std::string_view signature) {
  std::vector<Letter> letters;
  for (size_t i = 0; i < signature.size(); ++i) {
    char c = signature[i];
    bool optional = c >= 'a' && c <= 'z';
    bool repeat = i + 1 < signature.size() && signature[i + 1] == '*';
    if (repeat) ++i;
    letters.push_back({optional ? static_cast<char>(c - 'a' + 'A') : c, optional, repeat});
  }
  return letters;
}

// ---- The assembler -------------------------------------------------------------------------

class Assembler {
 public:
  // One object serves one Run or One call, since neither resets the collected state. The
  // instruction set is held by reference and must outlive it.
  explicit Assembler(const InstructionSet& set) : set_(set) {}

  AsmResult Run(std::string_view source) {
    if (source.starts_with("\xEF\xBB\xBF")) source.remove_prefix(3);  // a byte order mark some editors add
    std::vector<Line> lines;
    int number = 0;
    // The "<=" also takes the text after the last newline, even when it is empty, so a last line
    // without a newline is not lost. A line that cannot be split is dropped with its error
    // recorded, and its number is still counted.
    for (size_t pos = 0; pos <= source.size();) {
      size_t nl = std::min(source.find('\n', pos), source.size());
      if (auto line = SplitLine(++number, source.substr(pos, nl - pos), errors_)) lines.push_back(std::move(*line));
      pos = nl + 1;
    }
    // Constants first, so that they may be used before the line that names them.
    for (const Line& line : lines)
      if (line.word == ".equ") DefineConstant(line);
    // From here on the vector of lines must not change: dataOpen_ and the fixups keep pointers to
    // its elements.
    for (const Line& line : lines) Statement(line);
    if (dataOpen_ != nullptr) Report(*dataOpen_, dataOpen_->word, "data block without enddata");
    // The closing instruction has no operands, so its length is just the four header bytes.
    if (!noEnd_) {
      Put16(out_, kEndScriptOpcode);
      Put16(out_, 4);
    }
    ResolveFixups();
    // Splitting, constants, statements and fixups each append their errors in turn, so the list is
    // not in source order until it is sorted.
    std::stable_sort(errors_.begin(), errors_.end(), [](const AsmError& a, const AsmError& b) {
      return a.line != b.line ? a.line < b.line : a.column < b.column;
    });
    AsmResult result;
    result.errors = std::move(errors_);
    // With any error the image stays empty, which is why the code above may leave wrong or partial
    // bytes in the buffer after reporting. Labels and line offsets are returned either way.
    if (result.errors.empty()) result.image = std::move(out_);
    result.labels = std::move(labels_);
    result.lines = std::move(lines_);
    return result;
  }

  // Assembles a single instruction at offset 0, without the closing end instruction. Labels,
  // directives and data blocks are refused because they need a whole script. Names in operand
  // words are looked up through the caller's function; on failure only the first error is given.
  std::optional<std::vector<uint8_t>> One(std::string_view text, const NameLookup& names, std::string* error) {
    external_ = &names;
    if (auto line = SplitLine(1, text, errors_)) {
      if (!line->label.empty() || line->word.empty() || line->word.starts_with('.') || line->word == "data" ||
          line->word == "enddata")
        Report(*line, line->word, "not an instruction");
      else Instruction(*line);
      // Has to run inside this block, because the fixups point at the local line.
      ResolveFixups();
    }
    if (errors_.empty()) return std::move(out_);
    if (error != nullptr) *error = FormatAsmError(errors_.front());
    return std::nullopt;
  }

 private:
  // A D or J operand that names a label: patched once every label is known.
  struct Fixup {
    // Offset of the four placeholder bytes in the buffer.
    size_t pos;
    std::string_view name;
    int64_t addend;
    const Line* line;
  };
  // An operand word: a number, or a name plus a number.
  struct WordRef {
    std::string_view name;
    int64_t addend;
  };

  void Report(const Line& line, std::string_view at, std::string message) {
    errors_.push_back({line.number, ColumnOf(line.text, at), std::move(message)});
  }

  // Labels and constants share one set of names. Constants are all defined first, so when a label
  // and a constant clash the label gets the error, even if it stands earlier in the source.
  bool DefineName(const Line& line, std::string_view name) {
    if (!IsIdentifier(name)) Report(line, name, "bad name " + Quote(name));
    else if (name == "v") Report(line, name, "'v' names the variables and cannot be redefined");
    else if (labels_.count(std::string(name)) || constants_.count(name))
      Report(line, name, Quote(name) + " is already defined");
    else return true;
    return false;
  }

  void DefineLabel(const Line& line, std::string_view name, size_t offset) {
    if (DefineName(line, name)) labels_.emplace(std::string(name), static_cast<uint32_t>(offset));
  }

  void DefineConstant(const Line& line) {
    if (line.operands.size() != 2) return Report(line, line.word, ".equ takes a name and an integer");
    // The value is parsed before the name is entered, so a constant can build only on earlier ones
    // and not on itself. After ".equ A, 5" the line ".equ B, A - 7" gives -2.
    auto ref = ParseWord(line, line.operands[1]);
    if (!ref) return;
    int64_t value = ref->addend;
    if (!ref->name.empty()) {
      auto it = constants_.find(ref->name);
      if (it == constants_.end())
        return Report(line, ref->name, Quote(ref->name) + " is not a constant defined before");
      value += it->second;
    }
    if (!InWordRange(line, line.operands[1], value) || !DefineName(line, line.operands[0])) return;
    constants_.emplace(std::string(line.operands[0]), value);
  }

  void Statement(const Line& line) {
    // Taken before the line writes anything, so the label is the offset of the first byte the line
    // produces.
    if (!line.label.empty()) DefineLabel(line, line.label, out_.size());
    std::string_view word = line.word;
    const auto& ops = line.operands;
    auto noOperands = [&] {
      if (!ops.empty()) Report(line, ops[0], Quote(word) + " takes no operands");
    };
    if (word.empty() || word == ".equ") return;
    if (word == ".bytes" || (dataOpen_ != nullptr && word == "byte")) {
      for (std::string_view op : ops) Byte(line, op);
    } else if (word == ".noend") {
      noEnd_ = true;
      noOperands();
    } else if (word == "data") {
      if (dataOpen_ != nullptr) return Report(line, word, "data blocks do not nest");
      dataOpen_ = &line;
      dataStart_ = out_.size();
      // Eight header bytes: opcode, length and target, the last two as zeros until enddata knows
      // them. A label in front of data names this header, while the operand of data names the
      // first byte after it.
      Put16(out_, kGotoOpcode);
      Put16(out_, 0);
      Put32(out_, 0);
      if (ops.size() > 1) Report(line, ops[1], "data takes at most one name");
      if (!ops.empty()) DefineLabel(line, ops[0], dataStart_ + 8);
    } else if (word == "enddata") {
      noOperands();
      if (dataOpen_ == nullptr) return Report(line, word, "enddata without data");
      // The goto jumps to its own end, over the data it carries.
      size_t length = out_.size() - dataStart_;
      // The header counts, so a block holds at most 65527 bytes of data. A block at offset 100
      // with one dword has length 12 and jumps to 112.
      if (length > kMaxInstructionLength)
        Report(*dataOpen_, dataOpen_->word, "data block is " + std::to_string(length) + " bytes long, more than 65535");
      else Set16(out_, dataStart_ + 2, static_cast<uint16_t>(length));
      Set32(out_, dataStart_ + 4, static_cast<uint32_t>(out_.size()));
      dataOpen_ = nullptr;
    } else if (word.starts_with('.')) {
      Report(line, word, "unknown directive " + Quote(word));
    } else if (dataOpen_ != nullptr) {
      // dword and string have a meaning only inside a data block; elsewhere the words are looked
      // up as commands.
      if (word == "dword") {
        for (std::string_view op : ops) Word(line, op);
      } else if (word == "string") {
        for (std::string_view op : ops) String(line, op);
      } else {
        Report(line, word, "a data block holds only dword, byte and string lines");
      }
    } else {
      Instruction(line);
    }
  }

  void Instruction(const Line& line) {
    // Records where each instruction starts and the source line it came from.
    lines_.emplace_back(static_cast<uint32_t>(out_.size()), line.number);
    std::string_view word = line.word;
    std::span<const std::string_view> ops = line.operands;
    const OpcodeInfo* row = nullptr;
    const SubcommandInfo* sub = nullptr;
    // name@opcode picks one of several rows that share a command name.
    if (size_t at = word.rfind('@'); at != std::string_view::npos) {
      std::string_view name = word.substr(0, at);
      auto opcode = ParseUnsigned(word.substr(at + 1));
      row = opcode && *opcode < 0x1000 ? set_.Find(static_cast<uint16_t>(*opcode)) : nullptr;
      // The number alone would identify the row, but the name must match as well, so a mistyped
      // opcode does not silently select another command.
      if (row == nullptr || name != row->name)
        return Report(line, word, "no command " + Quote(name) + " has opcode " + std::string(word.substr(at + 1)));
    } else {
      row = set_.FindByName(word);
    }
    // A command with sub-commands takes the number as its first operand. It has to be known now,
    // because it selects the signature for the remaining operands.
    if (row != nullptr && !row->subcommands.empty()) {
      if (ops.empty()) return Report(line, word, Quote(word) + " needs a sub-command number first");
      auto number = ByteValue(line, ops[0]);
      if (!number) return;
      sub = OpcodeTable::FindSub(*row, *number);
      if (sub == nullptr) return Report(line, ops[0], Quote(word) + " has no sub-command " + std::to_string(*number));
      ops = ops.subspan(1);
    } else if (row == nullptr) {
      // A sub-command can also be written by its own name, without its number; the owning row then
      // supplies the opcode. A name shared by several sub-commands is not found this way.
      auto ref = set_.FindSubcommand(word);
      if (!ref) return Report(line, word, "unknown command " + Quote(word));
      row = ref->library;
      sub = ref->sub;
    }
    size_t start = out_.size();
    Put16(out_, row->opcode);
    // The length is filled in below, when the operands have been written. A command with the
    // single expression 5 takes 4 header bytes, 5 for the literal and 1 for the end token, so 10.
    Put16(out_, 0);
    if (sub != nullptr) out_.push_back(sub->number);
    Operands(line, sub != nullptr ? sub->operands : row->operands, ops);
    size_t length = out_.size() - start;
    if (length > kMaxInstructionLength)
      Report(line, word, "the instruction is " + std::to_string(length) + " bytes long, more than 65535");
    else Set16(out_, start + 2, static_cast<uint16_t>(length));
  }

  // Operands in signature order. The state fields (H, Y) are the machine's: they are
  // written as zeros unless the line gives every field of the signature explicitly.
  void Operands(const Line& line, std::string_view signature, std::span<const std::string_view> ops) {
    std::vector<Letter> letters = ParseSignature(signature);
    bool hasState = std::any_of(letters.begin(), letters.end(), [](const Letter& l) { return l.hidden(); });
    bool repeats = std::any_of(letters.begin(), letters.end(), [](const Letter& l) { return l.repeat; });
    // For the signature "VHY", one operand writes V and five zero bytes, three operands are taken
    // as V, H and Y, and two are a count error. With a repeated operand the count could not tell
    // these cases apart, so the fields are then always zeros.
    bool explicitState = hasState && !repeats && ops.size() == letters.size();
    size_t k = 0;
    for (const Letter& l : letters) {
      if (l.repeat) {
        while (k < ops.size()) Operand(line, l.kind, ops[k++]);
      } else if (l.hidden() && !explicitState) {
        // An optional state field is written only while operands remain; at the end of the line
        // the instruction stops before it.
        if (l.optional && k == ops.size()) break;
        out_.insert(out_.end(), l.kind == 'H' ? 4 : 1, 0);
      } else if (k == ops.size()) {
        // The first optional operand left out ends the instruction; nothing after it in the
        // signature is written.
        if (l.optional) break;
        return CountError(line, line.word, letters, ops.size());
      } else {
        Operand(line, l.kind, ops[k++]);
      }
    }
    // Surplus operands are reported at the first one too many, missing ones at the command word.
    if (k < ops.size()) CountError(line, ops[k], letters, ops.size());
  }

  void CountError(const Line& line, std::string_view at, const std::vector<Letter>& letters, size_t given) {
    size_t least = 0, most = 0;
    bool open = false, required = true;
    for (const Letter& l : letters) {
      if (l.hidden()) continue;
      // Only the operands before the first optional or repeated one are certainly needed. "VVs"
      // therefore reads "2 to 3", and "Vb*" reads "at least 1".
      if (l.optional || l.repeat) required = false;
      if (required) ++least;
      if (l.repeat) open = true;
      else ++most;
    }
    std::string expected = open            ? "at least " + std::to_string(least)
                           : least == most ? std::to_string(least)
                                           : std::to_string(least) + " to " + std::to_string(most);
    std::string message = Quote(line.word) + " takes " + expected + (expected == "1" ? " operand" : " operands") +
                          ", not " + std::to_string(given);
    // With a repeated operand the state fields cannot be given, so the hint is left out.
    if (std::any_of(letters.begin(), letters.end(), [](const Letter& l) { return l.hidden(); }) && !open)
      message += " (or " + std::to_string(letters.size()) + " with its state fields)";
    Report(line, at, message);
  }

  // Chooses the parser by kind. Only the word kinds D, J and H can name a label; bytes and
  // expressions know constants alone.
  void Operand(const Line& line, char kind, std::string_view op) {
    switch (kind) {
      case 'V':
      case 'R': return Expression(line, op);
      case 'S': return String(line, op);
      case 'D':
      case 'J':
      case 'H': return Word(line, op);
      case 'B':
      case 'Y': return Byte(line, op);
      case 'A': {
        // A tagged argument: "ref x" passes the variable, anything else its value.
        bool ref = op.starts_with("ref") && (op.size() == 3 || !IsIdentChar(op[3]));
        // The tag byte comes before the expression. "ref" must be a whole word: "ref(v[1])" passes
        // the variable, but "refx" is an ordinary name.
        out_.push_back(ref ? 1 : 0);
        if (ref && Trim(op.substr(3)).empty()) return Report(line, op, "'ref' needs an expression");
        return Expression(line, ref ? Trim(op.substr(3)) : op);
      }
      default: return Report(line, line.word, "the opcode table gives this command an unknown operand kind");
    }
  }

  void Expression(const Line& line, std::string_view op) {
    ExpressionCompiler compiler(op, &constants_);
    // Diagnostics point into op, itself a view into the line, so Report can count the column from
    // the start of the whole line.
    if (!compiler.Compile(out_)) Report(line, compiler.error().at, compiler.error().message);
  }

  // A double-quoted UTF-8 string in code page 932, NUL added. Escapes give raw bytes.
  void String(const Line& line, std::string_view op) {
    if (op.size() < 2 || op.front() != '"') return Report(line, op, "expected a string in double quotes");
    std::string bytes;
    size_t runStart = 1;
    // Converts the plain text since the last escape; on failure finds the character.
    auto flush = [&](size_t end) {
      std::string_view run = op.substr(runStart, end - runStart);
      // The whole run is converted in one go; the character-by-character walk below happens only
      // after a failure, to give the error an exact column.
      if (auto cp = Utf8ToCp932Strict(run)) {
        bytes += *cp;
        return true;
      }
      for (size_t i = 0; i < run.size();) {
        size_t n = Utf8Length(run.substr(i));
        std::string_view ch = run.substr(i, std::max<size_t>(n, 1));
        if (n == 0) Report(line, ch, "the string is not valid UTF-8");
        else if (!Utf8ToCp932Strict(ch)) Report(line, ch, "the character " + Quote(ch) + " has no code page 932 form");
        else {
          i += n;
          continue;
        }
        return false;
      }
      Report(line, run, "the string does not convert to code page 932");
      return false;
    };
    size_t i = 1;
    // Scanning bytes is enough, because '"' and '\\' never occur inside a multi-byte UTF-8
    // character.
    for (; i < op.size() && op[i] != '"'; ++i) {
      if (op[i] != '\\') continue;
      // The text before an escape must be converted first, so that the bytes keep their order. For
      // "a\x41b" this adds 'a', the escape adds 0x41, and the flush after the loop adds 'b'.
      if (!flush(i)) return;
      std::string_view escape = op.substr(i, 2);
      char e = i + 1 < op.size() ? op[i + 1] : 0;
      if (e == '\\' || e == '"') {
        bytes += e;
        i += 1;
      } else if (e == 'x') {
        escape = op.substr(i, 4);
        int hi = escape.size() == 4 ? HexDigit(escape[2]) : -1, lo = escape.size() == 4 ? HexDigit(escape[3]) : -1;
        if (hi < 0 || lo < 0) return Report(line, escape, "\\x needs two hex digits");
        if (hi == 0 && lo == 0) return Report(line, escape, "\\x00 is not allowed: a NUL byte ends the string");
        bytes += static_cast<char>(hi * 16 + lo);
        i += 3;
      } else {
        return Report(line, escape, "unknown escape " + Quote(escape) + " (use \\\\, \\\" or \\xHH)");
      }
      runStart = i + 1;
    }
    if (!flush(i)) return;
    // Catches two strings without a comma between them, which SplitLine hands over as one operand.
    if (i + 1 != op.size()) return Report(line, TrimLeft(op.substr(i + 1)), "unexpected text after the string");
    out_.insert(out_.end(), bytes.begin(), bytes.end());
    out_.push_back(0);
  }

  // INT, -INT, NAME, NAME + INT or NAME - INT.
  std::optional<WordRef> ParseWord(const Line& line, std::string_view op) {
    WordRef ref{{}, 0};
    std::string_view rest = op;
    if (!rest.empty() && IsIdentStart(rest[0])) {
      size_t n = 0;
      while (n < rest.size() && IsIdentChar(rest[n])) ++n;
      ref.name = rest.substr(0, n);
      rest = Trim(rest.substr(n));
      if (rest.empty()) return ref;
      // A sign is compulsory between a name and a number, and exactly one is taken: "end + 4" is
      // accepted, "end 4" and "end - -4" are not.
      if (rest[0] != '+' && rest[0] != '-') {
        Report(line, rest, "expected + or - after " + Quote(ref.name));
        return std::nullopt;
      }
    }
    bool negative = !rest.empty() && rest[0] == '-';
    // A leading '+' is dropped only after a name; a bare "+5" keeps it and is refused as a number.
    if (!rest.empty() && (rest[0] == '-' || (rest[0] == '+' && !ref.name.empty()))) rest = Trim(rest.substr(1));
    auto v = ParseUnsigned(rest);
    if (!v) {
      Report(line, rest, "expected an integer, a label or label + integer, not " + Quote(op));
      return std::nullopt;
    }
    ref.addend = negative ? -static_cast<int64_t>(*v) : *v;
    return ref;
  }

  bool InWordRange(const Line& line, std::string_view at, int64_t v) {
    // Accepts the signed and the unsigned 32-bit ranges together, so -1 and 0xFFFFFFFF are both
    // valid and give the same four bytes.
    if (v >= INT32_MIN && v <= UINT32_MAX) return true;
    Report(line, at, std::to_string(v) + " does not fit in 32 bits");
    return false;
  }

  void Word(const Line& line, std::string_view op) {
    auto ref = ParseWord(line, op);
    size_t pos = out_.size();
    // Four bytes are reserved whatever the operand is, so resolving a name later never moves the
    // offsets of what follows.
    Put32(out_, 0);
    if (!ref) return;
    if (!ref->name.empty()) fixups_.push_back({pos, ref->name, ref->addend, &line});
    else if (InWordRange(line, op, ref->addend)) Set32(out_, pos, static_cast<uint32_t>(ref->addend));
  }

  std::optional<uint8_t> ByteValue(const Line& line, std::string_view op) {
    auto ref = ParseWord(line, op);
    if (!ref) return std::nullopt;
    int64_t v = ref->addend;
    if (!ref->name.empty()) {
      auto it = constants_.find(ref->name);
      // Labels are refused here even if already defined; a byte is written at once and has no
      // fixup.
      if (it == constants_.end()) {
        Report(line, ref->name, Quote(ref->name) + " is not a constant");
        return std::nullopt;
      }
      v += it->second;
    }
    // Both signed and unsigned bytes pass, so -1 and 255 are each stored as FF.
    if (v < -128 || v > 255) {
      Report(line, op, std::to_string(v) + " is not a byte (0 to 255, or -128 to -1)");
      return std::nullopt;
    }
    return static_cast<uint8_t>(v);
  }

  void Byte(const Line& line, std::string_view op) {
    auto v = ByteValue(line, op);
    out_.push_back(v.value_or(0));
  }

  void ResolveFixups() {
    for (const Fixup& f : fixups_) {
      std::optional<int64_t> base;
      // The source's own labels and constants win over the caller's lookup. A label at 108 used as
      // "name + 4" is patched to 112.
      if (auto it = labels_.find(std::string(f.name)); it != labels_.end()) base = it->second;
      else if (auto c = constants_.find(f.name); c != constants_.end()) base = c->second;
      else if (external_ != nullptr && *external_) base = (*external_)(f.name);
      if (!base) {
        Report(*f.line, f.name, "undefined label " + Quote(f.name));
      } else if (InWordRange(*f.line, f.name, *base + f.addend)) {
        Set32(out_, f.pos, static_cast<uint32_t>(*base + f.addend));
      }
    }
    fixups_.clear();
  }

  const InstructionSet& set_;
  // Set only by One, and borrowed for the length of that call.
  const NameLookup* external_ = nullptr;
  std::vector<uint8_t> out_;
  std::vector<AsmError> errors_;
  std::vector<std::pair<uint32_t, int>> lines_;
  std::map<std::string, uint32_t> labels_;
  Constants constants_;
  std::vector<Fixup> fixups_;
  // The open data line, or null outside a block; dataStart_ has a meaning only while this is set.
  const Line* dataOpen_ = nullptr;
  size_t dataStart_ = 0;
  bool noEnd_ = false;
};

}  // namespace

std::string FormatAsmError(const AsmError& e) {
  return "line " + std::to_string(e.line) + ", column " + std::to_string(e.column) + ": " + e.message;
}

// The set stores pointers to the rows and their sub-commands, so the table has to outlive it and
// must not move.
InstructionSet::InstructionSet(std::span<const OpcodeInfo> rows) {
  for (const OpcodeInfo& row : rows) Add(&row);
}

InstructionSet::InstructionSet(const std::vector<const OpcodeInfo*>& rows) {
  for (const OpcodeInfo* row : rows) Add(row);
}

const InstructionSet& InstructionSet::Engine() {
  // Built on the first call and shared by later ones.
  static const InstructionSet set(OpcodeTable::Get().all());
  return set;
}

void InstructionSet::Add(const OpcodeInfo* row) {
  // emplace keeps the entry that is already there, so of several rows with one name the first
  // added answers to the plain name. The others are reached with name@opcode.
  byOpcode_.emplace(row->opcode, row);
  byName_.emplace(row->name, row);
  for (const SubcommandInfo& sub : row->subcommands) {
    if (sub.name == nullptr) continue;
    auto [it, added] = subByName_.emplace(sub.name, OpcodeTable::SubRef{row, &sub});
    // The entry is emptied, not erased, so a third sub-command with the same name finds it taken
    // and cannot make the name valid again.
    if (!added) it->second = std::nullopt;  // a shared name names none of them
  }
}

const OpcodeInfo* InstructionSet::Find(uint16_t opcode) const {
  auto it = byOpcode_.find(opcode);
  return it == byOpcode_.end() ? nullptr : it->second;
}

const OpcodeInfo* InstructionSet::FindByName(std::string_view name) const {
  auto it = byName_.find(name);
  return it == byName_.end() ? nullptr : it->second;
}

std::optional<OpcodeTable::SubRef> InstructionSet::FindSubcommand(std::string_view name) const {
  auto it = subByName_.find(name);
  // An unknown name and an ambiguous one look the same to the caller: both give no result.
  return it == subByName_.end() ? std::nullopt : it->second;
}

AsmResult Assemble(std::string_view source) { return Assemble(source, InstructionSet::Engine()); }

AsmResult Assemble(std::string_view source, const InstructionSet& set) { return Assembler(set).Run(source); }

std::optional<std::vector<uint8_t>> CompileExpression(std::string_view text, std::string* error) {
  std::vector<uint8_t> out;
  // There are no constants here, so an expression may use only integers, operators and v[...].
  ExpressionCompiler compiler(text, nullptr);
  if (compiler.Compile(out)) return out;
  if (error != nullptr)
    *error = "column " + std::to_string(ColumnOf(text, compiler.error().at)) + ": " + compiler.error().message;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> AssembleInstruction(std::string_view line, const InstructionSet& set,
                                                        const NameLookup& names, std::string* error) {
  return Assembler(set).One(line, names, error);
}

}  // namespace m32vn
