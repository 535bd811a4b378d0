// The gettext PO form of a translation table: entries with a context, the original
// (msgid), the translation (msgstr), their comments and flags, and the header entry's
// fields (an empty msgid; "Name: value" lines).
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace m32vn {

struct PoEntry {
  std::string context;      // msgctxt
  std::string original;     // msgid
  std::string translation;  // msgstr
  std::string command;      // the "#." comment
  bool fuzzy = false;       // "#, fuzzy"
  int line = 0;             // where the entry starts in its file
};

struct PoFile {
  std::map<std::string, std::string> header;  // field names as written
  std::vector<PoEntry> entries;
};

// The place of a text operand an entry's context names: "SCRIPT:OFFSET:OPERAND" (the
// script, its instruction's offset, the operand's number among those written).
struct TextPlace {
  std::string script;
  uint32_t offset = 0;
  int operand = 0;
};
std::optional<TextPlace> ParseTextPlace(std::string_view context);

// A quoted PO string ("\n", "\t", "\"" and "\\" escaped).
std::string PoQuote(std::string_view s);
// The backslash escapes of a PO (or tab-separated) string undone: \n, \t and \r are their
// characters, a backslash before any other character is dropped; with keepHex, "\x"
// stays as written, for raw bytes spelled out in the text.
std::string PoUnescape(std::string_view s, bool keepHex = false);
// Reads a PO text; nullopt with `why` ("line N: …") when it is not one.
std::optional<PoFile> ReadPoText(std::string_view text, std::string* why);
// A header field, ignoring the name's ASCII case; "" when absent.
std::string PoHeaderField(const PoFile& po, std::string_view name);

}  // namespace m32vn
