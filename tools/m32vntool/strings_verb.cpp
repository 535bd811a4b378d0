// m32vntool strings extract GAME -o FILE.po [--tsv]
//           strings insert GAME FILE -o PATCH.DAT
//           strings check GAME FILE.po
//
// GAME is an executable with its archive appended, a .DAT/.LST archive, or a game folder
// (its loose .SO4 files, then its program's appended archive and every BASE.DAT/.LST
// archive in it; a loose file wins over a member, as in the engine).
//
// extract lists every text operand of every script that the listing writes as an
// instruction: where it is (script, instruction offset, operand number), the command,
// and the text in UTF-8. insert takes such a file back with translations, rebuilds each
// script through the listing and the assembler (so texts may change length and every
// jump follows), and writes the changed scripts as a three-file archive to lay over the
// game: `pkv merge PATCH GAME OUT`, or name it first in the engine's archive order.
// Texts are written in the translator's notation (formats/translation_text.h): plain
// characters are drawn as written, escapes go in braces. check reports, like msgfmt
// --check, what a translation would lose or could not hold.
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "asm/assembler.h"
#include "asm/disassembler.h"
#include "base/cp932.h"
#include "formats/pkv.h"
#include "formats/po_file.h"
#include "formats/translation_text.h"
#include "m32vntool/verbs.h"
#include "platform/atomic_file.h"
#include "platform/host_path.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

struct Entry {
  std::string script;  // UTF-8
  size_t offset;
  int operand;
  std::string command;
  std::string text;         // UTF-8 (bytes that do not convert as \xHH)
  std::string translation;  // UTF-8
  int line = 0;             // in the file it was read from
  bool fuzzy = false;
};
using Key = std::tuple<std::string, size_t, int>;

// Returns 1, so it serves both as a return value and as a status to keep while the work goes on
// and reports more errors.
int Fail(const std::string& message) {
  std::cerr << "m32vntool strings: " << message << "\n";
  return 1;
}

int Usage() {
  std::cerr << "usage: m32vntool strings extract GAME -o FILE.po [--tsv]\n"
               "       m32vntool strings insert GAME FILE -o PATCH.DAT\n"
               "       m32vntool strings check GAME FILE.po\n";
  return 2;
}

// The text is converted as a whole or not at all: one bad byte makes even the valid double-byte
// characters beside it come out as \xHH. Bytes 41 FF give "A\xFF".
std::string ToUtf8(std::span<const uint8_t> bytes) {
  std::string cp932(bytes.begin(), bytes.end());
  if (auto utf8 = Cp932ToUtf8Strict(cp932)) return *utf8;
  std::string out;
  for (uint8_t b : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
    // In this fallback a backslash is also written as \x5C, so it cannot be taken for the start of
    // an escape on the way back.
    out += b < 0x80 && b >= 0x20 && b != '\\' ? std::string(1, static_cast<char>(b)) : std::string(buf);
  }
  return out;
}

// UTF-8 text (with \xHH for raw bytes) to code page 932; nullopt when it cannot be held.
std::optional<std::string> ToCp932(const std::string& utf8) {
  std::string out, run;
  auto flush = [&]() -> bool {
    auto c = Utf8ToCp932Strict(run);
    if (!c) return false;
    out += *c;
    run.clear();
    return true;
  };
  for (size_t i = 0; i < utf8.size(); ++i) {
    if (utf8[i] == '\\' && i + 3 < utf8.size() && utf8[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(utf8[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(utf8[i + 3]))) {
      if (!flush()) return std::nullopt;
      out += static_cast<char>(std::stoi(utf8.substr(i + 2, 2), nullptr, 16));
      i += 3;
    } else {
      run += utf8[i];
    }
  }
  if (!flush()) return std::nullopt;
  return out;
}

// ---- the two file forms ------------------------------------------------------------

std::string TsvEscape(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '\\') out += "\\\\";
    else if (c == '\t') out += "\\t";
    else if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else out += c;
  }
  return out;
}
// Raw bytes stay spelled out ("\x") until the conversion.
std::string Unescape(std::string_view s) { return PoUnescape(s, true); }

std::string Location(const Entry& e) {
  char buf[32];
  // Offset 16, operand 2 gives ":0x000010:2". The buffer holds the longest case, 16 hex digits and
  // an 11-character int, with its terminator.
  std::snprintf(buf, sizeof buf, ":0x%06zX:%d", e.offset, e.operand);
  return e.script + buf;
}

// The location is written twice: "#:" is a comment that ReadPo skips, and msgctxt is what it
// reads. The context also keeps equal texts at different places apart as separate messages. The
// first block, with an empty msgid, is the PO header and has no msgctxt.
std::string WritePo(const std::vector<Entry>& entries) {
  std::string out = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  for (const Entry& e : entries) {
    out += "#. " + e.command + "\n#: " + Location(e) + "\n";
    out += "msgctxt " + PoQuote(Location(e)) + "\nmsgid " + PoQuote(e.text) + "\nmsgstr \"\"\n\n";
  }
  return out;
}

std::string WriteTsv(const std::vector<Entry>& entries) {
  // Insert recognises the form by the start of this line, "# script" and a tab, when the file name
  // does not end in .tsv. ReadTsv skips it as a comment.
  std::string out = "# script\toffset\toperand\tcommand\ttext\ttranslation\n";
  char buf[32];
  for (const Entry& e : entries) {
    std::snprintf(buf, sizeof buf, "0x%06zX\t%d", e.offset, e.operand);
    // The final tab opens the empty translation column; without it a row would have five columns
    // and ReadTsv would refuse it.
    out += TsvEscape(e.script) + "\t" + buf + "\t" + e.command + "\t" + TsvEscape(e.text) + "\t\n";
  }
  return out;
}

bool ParseLocation(const std::string& loc, Entry& e) {
  const std::optional<TextPlace> place = ParseTextPlace(loc);
  if (!place) return false;
  e.script = place->script;
  e.offset = place->offset;
  e.operand = place->operand;
  return true;
}

// Reads a PO file: every entry with a script:offset:operand context.
std::optional<std::vector<Entry>> ReadPo(std::istream& in, std::string* why) {
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::optional<PoFile> po = ReadPoText(text, why);
  if (!po) return std::nullopt;
  std::vector<Entry> out;
  for (const PoEntry& p : po->entries) {
    Entry e;
    if (!ParseLocation(p.context, e)) {
      *why = "line " + std::to_string(p.line) + ": a location is not script:offset:operand";
      return std::nullopt;
    }
    e.command = p.command;
    e.text = p.original;
    e.translation = p.translation;
    e.line = p.line;
    e.fuzzy = p.fuzzy;
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::vector<Entry>> ReadTsv(std::istream& in, std::string* why) {
  std::vector<Entry> out;
  std::string line;
  int lineNo = 0;
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> cols;
    size_t pos = 0;
    for (size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1)
      cols.push_back(line.substr(pos, tab - pos));
    cols.push_back(line.substr(pos));
    Entry e;
    if (cols.size() != 6 || !ParseLocation(Unescape(cols[0]) + ":" + cols[1] + ":" + cols[2], e)) {
      *why = "line " + std::to_string(lineNo) +
             ": not six tab-separated columns script, offset, operand, "
             "command, text, translation";
      return std::nullopt;
    }
    e.command = cols[3];
    e.text = Unescape(cols[4]);
    e.translation = Unescape(cols[5]);
    e.line = lineNo;
    out.push_back(std::move(e));
  }
  return out;
}

// ---- the verbs -----------------------------------------------------------------------

std::optional<std::vector<uint8_t>> ImageOf(const Script& s, std::string* why) {
  return ScriptImageOf(s.file, false, why);
}

int Extract(const std::vector<std::string>& args) {
  std::optional<std::string> game, output;
  bool tsv = false;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (args[i] == "--tsv") tsv = true;
    else if (args[i].starts_with("-") || game) return Usage();
    else game = args[i];
  }
  if (!game || !output) return Usage();
  std::string why;
  auto scripts = CollectScripts(*game, &why);
  if (!scripts) return Fail(why);
  std::vector<Entry> entries;
  int status = 0;
  for (const auto& [key, script] : *scripts) {
    auto image = ImageOf(script, &why);
    if (!image) {
      status = Fail(Cp932ToUtf8(script.name) + ": " + why);
      continue;
    }
    DisasmOptions options;
    std::string scriptName = Cp932ToUtf8(script.name);
    options.strings = [&](const StringSite& site) -> std::optional<std::string> {
      const std::string_view bytes(reinterpret_cast<const char*>(site.bytes.data()), site.bytes.size());
      entries.push_back(Entry{scriptName, site.offset, site.operand, std::string(site.command),
                              EngineTextToNotation(bytes, TextKindOfCommand(site.command)), "", 0});
      return std::nullopt;
    };
    Disassemble(*image, InstructionSet::Engine(), options);
  }
  std::string text = tsv ? WriteTsv(entries) : WritePo(entries);
  if (std::string err = WriteFileAtomically(*output, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      !err.empty())
    return Fail(err);
  return status;
}

// The table of a translation, read in its form (a file named .tsv, or one starting with
// the tab header, is the tab form; anything else PO).
std::optional<std::vector<Entry>> ReadTable(const std::string& table, std::string* why) {
  std::ifstream in(table, std::ios::binary);
  if (!in) {
    *why = "cannot read " + table;
    return std::nullopt;
  }
  std::string firstLine;
  std::getline(in, firstLine);
  in.seekg(0);
  const bool po = FoldAsciiCase(fs::path(table).extension().string()) != ".tsv" && !firstLine.starts_with("# script\t");
  auto entries = po ? ReadPo(in, why) : ReadTsv(in, why);
  if (!entries) *why = table + ": " + *why;
  return entries;
}

std::string At(const std::string& table, const Entry& e) { return table + ":" + std::to_string(e.line) + ": "; }

std::string Unholdable(const EncodedText& t) {
  char code[16] = "";
  if (auto u = std::u8string(t.badCharacter.begin(), t.badCharacter.end()); !u.empty()) {
    // The code point of the UTF-8 character, for characters that look alike.
    uint32_t cp = 0;
    const auto b0 = static_cast<uint8_t>(t.badCharacter[0]);
    const size_t n = b0 < 0x80 ? 1 : b0 >= 0xF0 ? 4 : b0 >= 0xE0 ? 3 : 2;
    cp = n == 1 ? b0 : b0 & (0x3F >> (n - 1));
    for (size_t k = 1; k < n && k < t.badCharacter.size(); ++k)
      cp = cp << 6 | (static_cast<uint8_t>(t.badCharacter[k]) & 0x3F);
    std::snprintf(code, sizeof code, "U+%04X", cp);
  }
  return "code page 932 cannot hold the character \"" + t.badCharacter + "\" (" + code + ") at column " +
         std::to_string(t.column) + (t.line > 1 ? " of the translation's line " + std::to_string(t.line) : "");
}

// A translation at its text operand: the engine's bytes, or why not.
struct Placed {
  std::optional<std::string> bytes;
  std::string error;
};
Placed Place(const Entry& e, const StringSite& site) {
  const std::string_view engine(reinterpret_cast<const char*>(site.bytes.data()), site.bytes.size());
  const TextKind kind = TextKindOfCommand(site.command);
  AppliedText applied = ApplyTranslation(engine, kind, e.text, e.translation);
  if (applied.fit == AppliedText::kApplied) return {applied.text.engine, ""};
  if (applied.fit == AppliedText::kUnholdable) return {std::nullopt, Unholdable(applied.text)};
  // A table written before texts had their notation holds the engine's bytes as they
  // are; its translations are taken as written.
  if (ToUtf8(site.bytes) == e.text) {
    if (auto raw = ToCp932(e.translation)) return {*raw, ""};
    return {std::nullopt, "the translation has characters that code page 932 cannot hold: " + e.translation};
  }
  return {std::nullopt, "the game's text here is \"" + EngineTextToNotation(engine, kind) +
                            "\", not the one the table was made from"};
}

// Runs `site` over every text operand of the scripts that the table names, or of every
// script when `all`.
template <class Site>
bool EachSite(const std::map<std::string, Script>& scripts, const std::set<std::string>& named, bool all, Site& site,
              std::string* why) {
  for (const auto& [key, script] : scripts) {
    const std::string scriptName = Cp932ToUtf8(script.name);
    if (!all && !named.count(scriptName)) continue;
    auto image = ImageOf(script, why);
    if (!image) {
      *why = scriptName + ": " + *why;
      return false;
    }
    DisasmOptions options;
    options.strings = [&](const StringSite& s) { return site(scriptName, s); };
    if (!site.Listing(scriptName, Disassemble(*image, InstructionSet::Engine(), options), why)) return false;
  }
  return true;
}

int Insert(const std::vector<std::string>& args) {
  std::vector<std::string> positional;
  std::optional<fs::path> output;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
    else if (args[i].starts_with("-")) return Usage();
    else positional.push_back(args[i]);
  }
  if (positional.size() != 2 || !output) return Usage();
  const std::string& table = positional[1];
  std::string why;
  auto entries = ReadTable(table, &why);
  if (!entries) return Fail(why);
  auto scripts = CollectScripts(positional[0], &why);
  if (!scripts) return Fail(why);

  std::map<Key, const Entry*> wanted;
  std::set<std::string> named;
  for (const Entry& e : *entries) {
    if (e.translation.empty()) continue;
    wanted[{e.script, e.offset, e.operand}] = &e;
    named.insert(e.script);
  }
  std::error_code ec;
  const fs::path base = SplitArchiveBase(*output);
  fs::path work = base.has_parent_path() ? base.parent_path() : fs::path(".");
  fs::path scratch = work / (".m32vn-strings-" + std::to_string(::getpid()));
  fs::create_directories(scratch, ec);
  struct Cleanup {
    fs::path dir;
    ~Cleanup() {
      std::error_code e;
      fs::remove_all(dir, e);
    }
  } cleanup{scratch};
  struct Rebuild {
    const std::map<Key, const Entry*>& wanted;
    const std::string& table;
    const fs::path& scratch;
    size_t used = 0, written = 0;
    int status = 0;
    std::optional<std::string> operator()(const std::string& script, const StringSite& site) {
      auto it = wanted.find({script, site.offset, site.operand});
      if (it == wanted.end()) return std::nullopt;
      ++used;
      Placed placed = Place(*it->second, site);
      if (!placed.bytes) status = Fail(At(table, *it->second) + placed.error);
      return placed.bytes;
    }
    bool Listing(const std::string& script, const std::string& listing, std::string* why) {
      if (status != 0) return true;
      AsmResult result = Assemble(listing);
      if (!result.errors.empty()) {
        *why = script + ": cannot be rebuilt: " + FormatAsmError(result.errors[0]);
        return false;
      }
      auto packed = PackScript(result.image);
      if (!packed) {
        *why = script + ": the image is too large to pack";
        return false;
      }
      if (std::string err = WriteFileAtomically(scratch / script, *packed); !err.empty()) {
        *why = err;
        return false;
      }
      ++written;
      return true;
    }
  } rebuild{wanted, table, scratch};
  if (!EachSite(*scripts, named, false, rebuild, &why)) return Fail(why);
  if (rebuild.status != 0) return rebuild.status;
  if (rebuild.used != wanted.size()) {
    return Fail(std::to_string(wanted.size() - rebuild.used) +
                " translated texts name no text operand of the game "
                "(was the table extracted from this game?)");
  }
  if (rebuild.written == 0) return Fail("nothing is translated in " + table);
  return PkvVerb({"pack", scratch.string(), "-o", base.string(), "--split"});
}

// Like msgfmt --check: what a translation would lose or could not hold, as
// file:line: lines, and the counts.
int Check(const std::vector<std::string>& args) {
  if (args.size() != 2) return Usage();
  const std::string& table = args[1];
  std::string why;
  auto entries = ReadTable(table, &why);
  if (!entries) return Fail(why);
  auto scripts = CollectScripts(args[0], &why);
  if (!scripts) return Fail(why);
  std::map<Key, const Entry*> byPlace;
  std::set<std::string> named;
  for (const Entry& e : *entries) {
    byPlace[{e.script, e.offset, e.operand}] = &e;
    named.insert(e.script);
  }
  struct Checker {
    const std::map<Key, const Entry*>& byPlace;
    const std::string& table;
    std::set<Key> seen;
    size_t errors = 0, translated = 0, fuzzy = 0, untranslated = 0, absent = 0;
    void Error(const Entry& e, const std::string& message) {
      std::cout << At(table, e) << message << "\n";
      ++errors;
    }
    std::optional<std::string> operator()(const std::string& script, const StringSite& site) {
      const Key key{script, site.offset, site.operand};
      auto it = byPlace.find(key);
      if (it == byPlace.end()) {
        ++absent;
        return std::nullopt;
      }
      seen.insert(key);
      const Entry& e = *it->second;
      if (e.fuzzy) ++fuzzy;
      if (e.translation.empty()) {
        ++untranslated;
        return std::nullopt;
      }
      if (!e.fuzzy) ++translated;
      Placed placed = Place(e, site);
      if (!placed.bytes) {
        Error(e, placed.error);
        return std::nullopt;
      }
      const TextKind kind = TextKindOfCommand(site.command);
      std::vector<std::string> want = NotationMarks(e.text, kind), have = NotationMarks(e.translation, kind);
      for (const std::string& mark : want) {
        auto found = std::find(have.begin(), have.end(), mark);
        if (found == have.end()) Error(e, "the translation lost the original's " + mark);
        else have.erase(found);
      }
      for (const std::string& mark : have)
        std::cout << At(table, e) << "warning: the translation adds " << mark << "\n";
      if (placed.bytes->size() + 1 > TextCapacity(kind)) {
        Error(e, "the translation is " + std::to_string(placed.bytes->size()) + " bytes; the engine holds " +
                     std::to_string(TextCapacity(kind) - 1) + " here");
      }
      return std::nullopt;
    }
    bool Listing(const std::string&, const std::string&, std::string*) { return true; }
  } check{byPlace, table};
  if (!EachSite(*scripts, named, true, check, &why)) return Fail(why);
  for (const Entry& e : *entries) {
    if (!check.seen.count({e.script, e.offset, e.operand})) check.Error(e, "no text operand of the game is here");
  }
  std::cout << check.translated << " translated, " << check.fuzzy << " fuzzy, " << check.untranslated
            << " untranslated, " << check.absent << " not in the table; " << check.errors << " errors\n";
  return check.errors == 0 ? 0 : 1;
}

}  // namespace

int StringsVerb(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "extract") return Extract(rest);
  if (args[0] == "insert") return Insert(rest);
  if (args[0] == "check") return Check(rest);
  std::cerr << "m32vntool strings: unknown verb '" << args[0] << "'\n";
  return Usage();
}

}  // namespace m32vn
