#include "formats/translation_text.h"

#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/cp932.h"

namespace m32vn {
namespace {

enum class Tok {
  kChar,      // one character, as code page 932 bytes
  kVerbatim,  // engine bytes written inside braces ({$S10}, {`3})
  kByte,      // one byte that is no character ({xHH})
  kBreak,     // "-"
  kSlash,     // "/"
  kBar,       // "|"
  kTab,       // "_"
  kWait,      // "$H0"
};

struct Token {
  Tok kind;
  std::string bytes;  // code page 932 (kChar, kVerbatim, kByte)
};

constexpr bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }
constexpr uint8_t Lower(uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<uint8_t>(c + 32) : c; }
bool In(uint8_t c, std::string_view set) { return c != 0 && set.find(static_cast<char>(c)) != std::string_view::npos; }

// The letters after "$" that the expansion reads as an escape; a "$" before any of them
// is not taken as written.
constexpr std::string_view kExpansionLetters = "AaNnDdSsPp";

// ---- engine bytes to tokens -----------------------------------------------------------

struct Scanner {
  std::string_view s;
  size_t i = 0;
  uint8_t At(size_t k = 0) const { return i + k < s.size() ? static_cast<uint8_t>(s[i + k]) : 0; }

  // The number after an escape as the expansion reads it: an optional "R" or "VR", then
  // digits. What it consumes is consumed even when no digit follows.
  void Number() {
    if (IsLeadByte(At())) return;
    if (Lower(At()) == 'r') ++i;
    else if (Lower(At()) == 'v' && Lower(At(1)) == 'r') i += 2;
    while (IsDigit(At())) ++i;
  }
};

// The escape at a "$" (message text includes the layout's own escapes); nullopt when the
// "$" is no escape there.
std::optional<Token> Escape(Scanner& sc, bool message) {
  const size_t start = sc.i;
  const uint8_t letter = Lower(sc.At(1));
  auto done = [&](Tok kind = Tok::kVerbatim) { return Token{kind, std::string(sc.s.substr(start, sc.i - start))}; };
  switch (letter) {
    case '.':
    case '?': sc.i += 2; return done();
    case 'a':
    case 'n':
    case 'd':
    case 's':
      sc.i += 2;
      sc.Number();
      return done();
    case 'p':
      sc.i += 2;
      sc.Number();
      if (sc.At() == '.') {
        ++sc.i;
        sc.Number();
      }
      return done();
    default: break;
  }
  if (!message) return std::nullopt;
  switch (letter) {
    case 'o': sc.i += 2; return done();
    case 'b':
      if (Lower(sc.At(2)) != 'r') return std::nullopt;
      sc.i += 3;
      [[fallthrough]];
    case 'c':
      if (letter == 'c') sc.i += 2;
      sc.Number();
      if (sc.At() == '=') {
        ++sc.i;
        sc.Number();
      }
      return done();
    case 'h':
      sc.i += 2;
      sc.Number();
      return done(sc.i - start == 3 && sc.s[start + 2] == '0' ? Tok::kWait : Tok::kVerbatim);
    case 'm':
    case 'w':
      sc.i += 2;
      sc.Number();
      return done();
    default: return std::nullopt;
  }
}

// The engine's bytes as tokens. With `pairs`, a "$" before a character that it makes
// drawable (message text: "$-", "$$" …) reads as that character.
std::vector<Token> Tokenize(std::string_view s, TextKind kind, bool pairs) {
  std::vector<Token> out;
  Scanner sc{s};
  const bool message = kind == TextKind::kMessage;
  while (sc.i < s.size()) {
    const uint8_t c = sc.At();
    if (IsLeadByte(c) && sc.i + 1 < s.size()) {
      out.push_back({Tok::kChar, std::string(s.substr(sc.i, 2))});
      sc.i += 2;
      continue;
    }
    if (kind != TextKind::kRaw) {
      if (c == '`') {
        const size_t start = sc.i++;
        sc.Number();
        out.push_back({Tok::kVerbatim, std::string(s.substr(start, sc.i - start))});
        continue;
      }
      if (c == '$') {
        if (std::optional<Token> t = Escape(sc, message)) {
          out.push_back(std::move(*t));
          continue;
        }
        const uint8_t next = sc.At(1);
        if (message && pairs && In(next, "-/_|$")) {
          out.push_back({Tok::kChar, std::string(1, static_cast<char>(next))});
          sc.i += 2;
          continue;
        }
        ++sc.i;
        // A "$" the expansion copies and the layout does not read: the character itself
        // outside messages; in a message a "$" the layout swallows.
        out.push_back({message ? Tok::kVerbatim : Tok::kChar, "$"});
        continue;
      }
    }
    ++sc.i;
    if (message) {
      const Tok control = c == '-'   ? Tok::kBreak
                          : c == '/' ? Tok::kSlash
                          : c == '|' ? Tok::kBar
                          : c == '_' ? Tok::kTab
                                     : Tok::kChar;
      if (control != Tok::kChar) {
        out.push_back({control, {}});
        continue;
      }
    }
    const bool character = (c >= 0x20 && c < 0x7F) || (c >= 0xA1 && c <= 0xDF);
    out.push_back({character ? Tok::kChar : Tok::kByte, std::string(1, static_cast<char>(c))});
  }
  return out;
}

std::string Hex(uint8_t b) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "{x%02X}", b);
  return buf;
}

std::string ToNotation(const std::vector<Token>& tokens) {
  std::string out;
  for (const Token& t : tokens) {
    switch (t.kind) {
      case Tok::kChar:
        if (t.bytes == "{") {
          out += "{{";
        } else if (std::optional<std::string> u = Cp932ToUtf8Strict(t.bytes)) {
          out += *u;
        } else {
          for (char b : t.bytes) out += Hex(static_cast<uint8_t>(b));
        }
        break;
      case Tok::kVerbatim:
        // Escapes are ASCII: an escape letter, digits, "R", "=", ".".
        out += "{" + t.bytes + "}";
        break;
      case Tok::kByte: out += Hex(static_cast<uint8_t>(t.bytes[0])); break;
      case Tok::kBreak: out += "\n"; break;
      case Tok::kSlash: out += "{/}"; break;
      case Tok::kBar: out += "{|}"; break;
      case Tok::kTab: out += "{tab}"; break;
      case Tok::kWait: out += "{wait}"; break;
    }
  }
  return out;
}

// ---- the notation to tokens -----------------------------------------------------------

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One UTF-8 character's length at s[i].
size_t Utf8Length(std::string_view s, size_t i) {
  const auto c = static_cast<uint8_t>(s[i]);
  size_t n = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return std::min(n, s.size() - i);
}

// "{xHH}" at s[i]: the byte, or -1.
int BraceByte(std::string_view s, size_t i) {
  if (i + 5 > s.size() || s[i + 1] != 'x' || s[i + 4] != '}') return -1;
  const int h = HexDigit(s[i + 2]), l = HexDigit(s[i + 3]);
  return h < 0 || l < 0 ? -1 : h * 16 + l;
}

struct Parsed {
  std::vector<Token> tokens;
  EncodedText problem;  // ok unless a character cannot be held
};

Parsed Parse(std::string_view s, TextKind kind) {
  Parsed p;
  const bool message = kind == TextKind::kMessage;
  size_t line = 1, lineStart = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '{') {
      if (i + 1 < s.size() && s[i + 1] == '{') {
        p.tokens.push_back({Tok::kChar, "{"});
        i += 2;
        continue;
      }
      if (int b = BraceByte(s, i); b >= 0) {
        p.tokens.push_back({Tok::kByte, std::string(1, static_cast<char>(b))});
        i += 5;
        continue;
      }
      const size_t close = s.find('}', i);
      if (close != std::string_view::npos) {
        const std::string_view name = s.substr(i + 1, close - i - 1);
        std::optional<Token> t;
        if (message && name == "/") t = Token{Tok::kSlash, {}};
        else if (message && name == "|") t = Token{Tok::kBar, {}};
        else if (message && name == "tab") t = Token{Tok::kTab, {}};
        else if (message && name == "wait") t = Token{Tok::kWait, {}};
        else if (kind != TextKind::kRaw && !name.empty() && (name[0] == '$' || name[0] == '`')) {
          if (std::optional<std::string> bytes = Utf8ToCp932Strict(name)) t = Token{Tok::kVerbatim, *bytes};
        }
        if (t) {
          p.tokens.push_back(std::move(*t));
          i = close + 1;
          continue;
        }
      }
    }
    if (s[i] == '\n' && message) {
      p.tokens.push_back({Tok::kBreak, {}});
      ++i;
      ++line;
      lineStart = i;
      continue;
    }
    if (s[i] == '\t' && message) {
      p.tokens.push_back({Tok::kTab, {}});
      ++i;
      continue;
    }
    const size_t n = Utf8Length(s, i);
    const std::string_view ch = s.substr(i, n);
    std::optional<std::string> c = Utf8ToCp932Strict(ch);
    if (!c || c->empty()) {
      if (p.problem.ok) {
        p.problem.ok = false;
        p.problem.badCharacter = std::string(ch);
        p.problem.line = line;
        p.problem.column = 1;
        for (size_t k = lineStart; k < i; k += Utf8Length(s, k)) ++p.problem.column;
      }
    } else {
      p.tokens.push_back({Tok::kChar, *c});
    }
    i += n;
    if (s[i - 1] == '\n') {
      ++line;
      lineStart = i;
    }
  }
  return p;
}

// Each token in the engine's form, given the first byte that follows it.
std::string Encode(const Token& t, TextKind kind, uint8_t next) {
  const bool message = kind == TextKind::kMessage;
  // A number at the end of an escape would take in the digits after it: "$." between
  // them is nothing to the expansion and to the layout.
  auto separated = [&](std::string bytes) {
    const auto last = bytes.empty() ? 0 : static_cast<uint8_t>(bytes.back());
    const bool openP = bytes.size() >= 2 && bytes[0] == '$' && Lower(static_cast<uint8_t>(bytes[1])) == 'p' &&
                       bytes.find('.') == std::string::npos;
    if ((IsDigit(last) && IsDigit(next)) || (openP && next == '.')) bytes += "$.";
    return bytes;
  };
  switch (t.kind) {
    case Tok::kByte: return t.bytes;
    case Tok::kVerbatim: return separated(t.bytes);
    case Tok::kBreak: return message ? "-" : "\n";
    case Tok::kSlash: return "/";
    case Tok::kBar: return "|";
    case Tok::kTab: return message ? "_" : "\t";
    case Tok::kWait: return separated("$H0");
    case Tok::kChar: break;
  }
  if (kind == TextKind::kRaw || t.bytes.size() != 1) return t.bytes;
  const char c = t.bytes[0];
  // A backquote is always read as a variable; the expansion writes one as a character
  // code.
  if (c == '`') return separated("$D96");
  if (message) {
    if (c == '-' || c == '/' || c == '_' || c == '|') return std::string("$") + c;
    // "$$" draws a "$": the expansion copies the first and reads the second as an escape
    // that is none, and the layout draws what follows a "$". Before a letter the
    // expansion would take, "$." ends that escape.
    if (c == '$') return In(next, kExpansionLetters) ? "$$$." : "$$";
    return t.bytes;
  }
  // Outside messages a "$" before no escape letter is copied; "$$." is one "$" anywhere.
  if (c == '$') return In(next, kExpansionLetters) || next == '.' || next == '?' ? "$$." : "$";
  return t.bytes;
}

std::string Encode(const std::vector<Token>& tokens, TextKind kind) {
  std::string out;
  for (size_t k = tokens.size(); k-- > 0;) {
    const uint8_t next = out.empty() ? 0 : static_cast<uint8_t>(out[0]);
    out.insert(0, Encode(tokens[k], kind, next));
  }
  return out;
}

}  // namespace

TextKind TextKindOfCommand(std::string_view command) {
  if (command == "_mes" || command == "_mes_at_once") return TextKind::kMessage;
  if (command.ends_with("_raw")) return TextKind::kRaw;
  return TextKind::kExpanded;
}

std::string EngineTextToNotation(std::string_view engine, TextKind kind) {
  // The readable form first; where a character's usual spelling would not give back the
  // same bytes (a "$$" before an escape letter), the "$" pairs are shown as written.
  for (bool pairs : {true, false}) {
    std::string notation = ToNotation(Tokenize(engine, kind, pairs));
    const Parsed back = Parse(notation, kind);
    if (back.problem.ok && Encode(back.tokens, kind) == engine) return notation;
  }
  // Not reached for any bytes (the tests try many); every byte spelled out is exact.
  std::string out;
  for (char b : engine) out += Hex(static_cast<uint8_t>(b));
  return out;
}

EncodedText NotationToEngineText(std::string_view notation, TextKind kind) {
  Parsed p = Parse(notation, kind);
  EncodedText out = p.problem;
  out.engine = Encode(p.tokens, kind);
  return out;
}

AppliedText ApplyTranslation(std::string_view engine, TextKind kind, std::string_view original,
                             std::string_view translation) {
  AppliedText out;
  if (EngineTextToNotation(engine, kind) != original) {
    out.fit = AppliedText::kStale;
    return out;
  }
  out.text = NotationToEngineText(translation, kind);
  if (!out.text.ok) out.fit = AppliedText::kUnholdable;
  return out;
}

size_t TextCapacity(TextKind kind) { return kind == TextKind::kMessage ? 32800 : 1024; }

std::vector<std::string> NotationMarks(std::string_view notation, TextKind kind) {
  std::vector<std::string> out;
  for (const Token& t : Parse(notation, kind).tokens) {
    if (t.kind == Tok::kWait) out.push_back("{wait}");
    else if (t.kind == Tok::kVerbatim && t.bytes != "$." && t.bytes != "$") out.push_back("{" + t.bytes + "}");
  }
  return out;
}

}  // namespace m32vn
