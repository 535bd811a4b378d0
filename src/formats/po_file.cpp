/*
 * Reads PO text line by line into entries, and holds the quoting, context and header helpers that
 * go with it. ReadPoText collects comments and strings in one current entry; a comment or keyword
 * that belongs to the next entry closes it, and so does the end of the text. The first closed
 * entry with neither context nor original becomes the header, whose fields PoHeaderField then
 * looks up.
 */
#include "formats/po_file.h"

#include <climits>
#include <cstdint>
#include <sstream>

namespace m32vn {
namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

void ReadHeader(PoFile& po, const std::string& text) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // Only the first colon splits, so "X: a:b" yields "a:b". A repeated field name overwrites the
    // earlier value.
    const size_t colon = line.find(':');
    if (colon == std::string::npos) continue;
    size_t v = colon + 1;
    while (v < line.size() && line[v] == ' ') ++v;
    po.header[line.substr(0, colon)] = line.substr(v);
  }
}

}  // namespace

std::string PoUnescape(std::string_view s, bool keepHex) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    // Taking the next character here consumes the pair, so two backslashes followed by n give one
    // backslash and a plain n, not a line break. A lone backslash at the very end was already kept
    // above.
    const char c = s[++i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'r') out += '\r';
    else if (c == 'x' && keepHex) out += "\\x";
    else out += c;
  }
  return out;
}

std::optional<TextPlace> ParseTextPlace(std::string_view context) {
  // Splitting from the right lets the script name contain colons: "a:b:0x10:2" gives script "a:b",
  // offset 16 and operand 2. A colon at position 0 is ruled out before b - 1 could wrap.
  const size_t b = context.rfind(':');
  const size_t a = b == std::string_view::npos || b == 0 ? std::string_view::npos : context.rfind(':', b - 1);
  if (a == std::string_view::npos) return std::nullopt;
  TextPlace place{std::string(context.substr(0, a))};
  try {
    size_t used = 0;
    const std::string offset(context.substr(a + 1, b - a - 1)), operand(context.substr(b + 1));
    // Base 0 takes the radix from the prefix, so "0x10" is 16 and "010" is 8. Comparing `used`
    // with the length refuses trailing characters, and an empty or overflowing number throws into
    // the catch below.
    const unsigned long o = std::stoul(offset, &used, 0);
    if (used != offset.size() || o > UINT32_MAX) return std::nullopt;
    place.offset = static_cast<uint32_t>(o);
    place.operand = std::stoi(operand, &used);
    if (used != operand.size()) return std::nullopt;
  } catch (...) {
    return std::nullopt;
  }
  return place;
}

// PoUnescape undoes this exactly once the outer quotes are removed. The result stays on one line,
// as line breaks are escaped.
std::string PoQuote(std::string_view s) {
  std::string out = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\', out += c;
    else if (c == '\n') out += "\\n";
    else if (c == '\t') out += "\\t";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out + "\"";
}

std::optional<PoFile> ReadPoText(std::string_view text, std::string* why) {
  PoFile po;
  PoEntry cur;
  std::string* field = nullptr;
  bool any = false, sawHeader = false;
  std::string lastKeyword;
  auto finish = [&] {
    if (any) {
      if (cur.original.empty() && cur.context.empty() && !sawHeader) {
        ReadHeader(po, cur.translation);
        sawHeader = true;
      } else {
        po.entries.push_back(std::move(cur));
      }
    }
    cur = PoEntry{};
    any = false;
    // With no current field, a continued string right after a comment that closed an entry is
    // refused instead of joining the wrong text.
    field = nullptr;
    lastKeyword.clear();
  };
  std::istringstream in{std::string(text)};
  int lineNo = 0;
  bool commentsStartNew = true;
  for (std::string line; std::getline(in, line);) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Blank lines do not end an entry; only comments, keywords and the end of the text do.
    if (line.empty()) continue;
    if (line[0] == '#') {
      // Comments come before their entry: the first one after a string starts the next.
      if (any && !commentsStartNew) finish();
      commentsStartNew = true;
      if (!any) cur.line = lineNo;
      any = true;
      if (line.starts_with("#,") && line.find("fuzzy") != std::string::npos) cur.fuzzy = true;
      if (line.starts_with("#. ")) cur.command = line.substr(3);
      continue;
    }
    const size_t q = line.find('"');
    // The last test catches a line whose single quote would otherwise serve as both the opening
    // and the closing one.
    if (q == std::string::npos || line.back() != '"' || q == line.size() - 1) {
      if (why) *why = "line " + std::to_string(lineNo) + ": not a PO line";
      return std::nullopt;
    }
    std::string keyword = line.substr(0, q);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    // For `msgid "ab"` the quote is at 6 and the length 10, leaving 2 characters. Each line is
    // unescaped by itself, so an escape cannot span two lines.
    const std::string value = PoUnescape(std::string_view(line).substr(q + 1, line.size() - q - 2));
    if (keyword.empty()) {
      if (field == nullptr) {
        if (why) *why = "line " + std::to_string(lineNo) + ": a continued string with nothing before it";
        return std::nullopt;
      }
      *field += value;
      continue;
    }
    // A new msgctxt, or a msgid after a msgstr, starts the next entry.
    if ((keyword == "msgctxt" && any && lastKeyword != "") || (keyword == "msgid" && lastKeyword == "msgstr")) {
      // After comments alone lastKeyword is still empty, so a msgctxt joins the entry those
      // comments opened.
      finish();
    }
    if (!any) cur.line = lineNo;
    any = true;
    commentsStartNew = false;
    if (keyword == "msgctxt") field = &cur.context;
    else if (keyword == "msgid") field = &cur.original;
    else if (keyword == "msgstr" || keyword == "msgstr[0]") field = &cur.translation;
    else {
      if (why) *why = "line " + std::to_string(lineNo) + ": unknown keyword " + keyword;
      return std::nullopt;
    }
    lastKeyword = keyword;
    *field = value;
  }
  // The last entry has nothing after it to close it.
  finish();
  return po;
}

std::string PoHeaderField(const PoFile& po, std::string_view name) {
  for (const auto& [k, v] : po.header) {
    // Equal lengths let one index serve both names in the loop below.
    if (k.size() != name.size()) continue;
    bool same = true;
    for (size_t i = 0; i < k.size() && same; ++i) same = Lower(k[i]) == Lower(name[i]);
    if (same) return v;
  }
  return "";
}

}  // namespace m32vn
