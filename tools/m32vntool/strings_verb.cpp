// m32vntool strings extract GAME -o FILE.po [--tsv]
//           strings insert GAME FILE -o PATCH.DAT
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
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "formats/pkv.h"
#include "asm/assembler.h"
#include "asm/disassembler.h"
#include "m32vntool/verbs.h"
#include "platform/atomic_file.h"
#include "platform/host_path.h"
#include "base/cp932.h"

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
};
using Key = std::tuple<std::string, size_t, int>;

int Fail(const std::string& message) {
  std::cerr << "m32vntool strings: " << message << "\n";
  return 1;
}

int Usage() {
  std::cerr << "usage: m32vntool strings extract GAME -o FILE.po [--tsv]\n"
               "       m32vntool strings insert GAME FILE -o PATCH.DAT\n";
  return 2;
}

std::string ToUtf8(std::span<const uint8_t> bytes) {
  std::string cp932(bytes.begin(), bytes.end());
  if (auto utf8 = Cp932ToUtf8Strict(cp932)) return *utf8;
  std::string out;
  for (uint8_t b : bytes) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\x%02X", b);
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
    if (utf8[i] == '\\' && i + 3 < utf8.size() && utf8[i + 1] == 'x' && std::isxdigit(static_cast<unsigned char>(utf8[i + 2])) &&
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

std::string PoQuote(const std::string& s) {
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
std::string Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\' || i + 1 == s.size()) {
      out += s[i];
      continue;
    }
    char c = s[++i];
    if (c == 'n') out += '\n';
    else if (c == 't') out += '\t';
    else if (c == 'r') out += '\r';
    else if (c == 'x') out += "\\x";  // raw bytes stay spelled out until the conversion
    else out += c;
  }
  return out;
}

std::string Location(const Entry& e) {
  char buf[32];
  std::snprintf(buf, sizeof buf, ":0x%06zX:%d", e.offset, e.operand);
  return e.script + buf;
}

std::string WritePo(const std::vector<Entry>& entries) {
  std::string out = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  for (const Entry& e : entries) {
    out += "#. " + e.command + "\n#: " + Location(e) + "\n";
    out += "msgctxt " + PoQuote(Location(e)) + "\nmsgid " + PoQuote(e.text) + "\nmsgstr \"\"\n\n";
  }
  return out;
}

std::string WriteTsv(const std::vector<Entry>& entries) {
  std::string out = "# script\toffset\toperand\tcommand\ttext\ttranslation\n";
  char buf[32];
  for (const Entry& e : entries) {
    std::snprintf(buf, sizeof buf, "0x%06zX\t%d", e.offset, e.operand);
    out += TsvEscape(e.script) + "\t" + buf + "\t" + e.command + "\t" + TsvEscape(e.text) + "\t\n";
  }
  return out;
}

bool ParseLocation(const std::string& loc, Entry& e) {
  size_t b = loc.rfind(':');
  size_t a = b == std::string::npos || b == 0 ? std::string::npos : loc.rfind(':', b - 1);
  if (a == std::string::npos) return false;
  e.script = loc.substr(0, a);
  try {
    e.offset = std::stoul(loc.substr(a + 1, b - a - 1), nullptr, 0);
    e.operand = std::stoi(loc.substr(b + 1));
  } catch (...) {
    return false;
  }
  return true;
}

// Reads a PO file written by extract (msgctxt, msgid, msgstr, continued strings).
std::optional<std::vector<Entry>> ReadPo(std::istream& in, std::string* why) {
  std::vector<Entry> out;
  std::string line, field;
  std::map<std::string, std::string> cur;
  int lineNo = 0, start = 0;
  auto finish = [&]() -> bool {
    if (cur.count("msgctxt")) {
      Entry e;
      if (!ParseLocation(cur["msgctxt"], e)) {
        *why = "line " + std::to_string(start) + ": a location is not script:offset:operand";
        return false;
      }
      e.text = cur["msgid"];
      e.translation = cur["msgstr"];
      e.line = start;
      out.push_back(std::move(e));
    }
    cur.clear();
    return true;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    size_t q = line.find('"');
    if (q == std::string::npos || line.back() != '"' || q == line.size() - 1) {
      *why = "line " + std::to_string(lineNo) + ": not a PO line";
      return std::nullopt;
    }
    std::string keyword = line.substr(0, q);
    while (!keyword.empty() && keyword.back() == ' ') keyword.pop_back();
    std::string value = Unescape(std::string_view(line).substr(q + 1, line.size() - q - 2));
    if (keyword.empty()) {
      cur[field] += value;
      continue;
    }
    if (keyword == "msgctxt" || (keyword == "msgid" && cur.count("msgid"))) {
      if (!finish()) return std::nullopt;
      start = lineNo;
    }
    if (keyword == "msgid" && start == 0) start = lineNo;
    field = keyword;
    cur[field] = value;
  }
  if (!finish()) return std::nullopt;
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
    for (size_t tab; (tab = line.find('\t', pos)) != std::string::npos; pos = tab + 1) cols.push_back(line.substr(pos, tab - pos));
    cols.push_back(line.substr(pos));
    Entry e;
    if (cols.size() != 6 || !ParseLocation(Unescape(cols[0]) + ":" + cols[1] + ":" + cols[2], e)) {
      *why = "line " + std::to_string(lineNo) + ": not six tab-separated columns script, offset, operand, "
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
      entries.push_back(Entry{scriptName, site.offset, site.operand, std::string(site.command), ToUtf8(site.bytes), "", 0});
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
  std::ifstream in(table, std::ios::binary);
  if (!in) return Fail("cannot read " + table);
  std::string why;
  std::string firstLine;
  std::getline(in, firstLine);
  in.seekg(0);
  bool po = FoldAsciiCase(fs::path(table).extension().string()) != ".tsv" && !firstLine.starts_with("# script\t");
  auto entries = po ? ReadPo(in, &why) : ReadTsv(in, &why);
  if (!entries) return Fail(table + ": " + why);
  auto scripts = CollectScripts(positional[0], &why);
  if (!scripts) return Fail(why);

  // The translated texts by place, in code page 932.
  std::map<Key, const Entry*> wanted;
  int status = 0;
  std::map<Key, std::string> cp932;
  for (const Entry& e : *entries) {
    if (e.translation.empty()) continue;
    auto text = ToCp932(e.translation);
    if (!text) {
      status = Fail(table + ":" + std::to_string(e.line) + ": the translation has characters that code page 932 "
                    "cannot hold: " + e.translation);
      continue;
    }
    cp932[{e.script, e.offset, e.operand}] = *text;
    wanted[{e.script, e.offset, e.operand}] = &e;
  }
  if (status != 0) return status;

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
  size_t used = 0, written = 0;
  for (const auto& [key, script] : *scripts) {
    const std::string scriptName = Cp932ToUtf8(script.name);
    auto first = wanted.lower_bound({scriptName, 0, 0});
    if (first == wanted.end() || std::get<0>(first->first) != scriptName) continue;
    auto image = ImageOf(script, &why);
    if (!image) return Fail(scriptName + ": " + why);
    DisasmOptions options;
    options.strings = [&](const StringSite& site) -> std::optional<std::string> {
      const Key key{scriptName, site.offset, site.operand};
      auto it = cp932.find(key);
      if (it == cp932.end()) return std::nullopt;
      ++used;
      // A table made from another version of the game would put texts in wrong places.
      if (const Entry* e = wanted[key]; ToUtf8(site.bytes) != e->text) {
        status = Fail(table + ":" + std::to_string(e->line) + ": the game's text here is \"" + ToUtf8(site.bytes) +
                      "\", not the one the table was made from");
        return std::nullopt;
      }
      return it->second;
    };
    std::string listing = Disassemble(*image, InstructionSet::Engine(), options);
    if (status != 0) return status;
    AsmResult result = Assemble(listing);
    if (!result.errors.empty()) return Fail(scriptName + ": cannot be rebuilt: " + FormatAsmError(result.errors[0]));
    auto packed = PackScript(result.image);
    if (!packed) return Fail(scriptName + ": the image is too large to pack");
    if (std::string err = WriteFileAtomically(scratch / scriptName, *packed); !err.empty()) return Fail(err);
    ++written;
  }
  if (used != cp932.size()) {
    return Fail(std::to_string(cp932.size() - used) + " translated texts name no text operand of the game "
                "(was the table extracted from this game?)");
  }
  if (written == 0) return Fail("nothing is translated in " + table);
  return PkvVerb({"pack", scratch.string(), "-o", base.string(), "--split"});
}

}  // namespace

int StringsVerb(const std::vector<std::string>& args) {
  if (args.empty()) return Usage();
  const std::vector<std::string> rest(args.begin() + 1, args.end());
  if (args[0] == "extract") return Extract(rest);
  if (args[0] == "insert") return Insert(rest);
  std::cerr << "m32vntool strings: unknown verb '" << args[0] << "'\n";
  return Usage();
}

}  // namespace m32vn
