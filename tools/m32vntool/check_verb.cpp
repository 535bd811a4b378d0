// m32vntool check GAME: what a game uses that the engine does not build yet. Every script
// the game holds is walked instruction by instruction; each instruction or sub-command
// whose row has no handler, and each opcode or sub-command the table does not know, is
// listed with its count and the scripts that use it. Exit 0 when everything is built.
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "asm/disassembler.h"
#include "base/cp932.h"
#include "m32vntool/verbs.h"
#include "machine/opcode_table.h"

namespace m32vn {
namespace {

struct Use {
  uint64_t count = 0;
  std::set<std::string> scripts;
};

}  // namespace

int CheckVerb(const std::vector<std::string>& args) {
  if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
    std::printf("usage: m32vntool check GAME   (an executable, a .DAT/.LST archive or a game folder)\n");
    return 0;
  }
  if (args.size() != 1 || args[0].starts_with("-")) {
    std::fprintf(stderr, "usage: m32vntool check GAME\n");
    return 2;
  }
  std::string why;
  auto scripts = CollectScripts(args[0], &why);
  if (!scripts) {
    std::fprintf(stderr, "m32vntool check: %s\n", why.c_str());
    return 1;
  }
  const OpcodeTable& table = OpcodeTable::Get();
  std::map<std::string, Use> missing;
  uint64_t instructions = 0;
  std::vector<std::string> unreadable;
  for (const auto& [key, script] : *scripts) {
    const std::string name = Cp932ToUtf8(script.name);
    auto image = ScriptImageOf(script.file, false, &why);
    if (!image) {
      unreadable.push_back(name + ": " + why);
      continue;
    }
    WalkImage(*image, [&](const ImageStep& st) {
      if (st.kind != ImageStep::kInstruction) return;
      ++instructions;
      std::string what = NotBuilt(table, st.opcode, std::span(*image).subspan(st.pos, st.length));
      if (what.empty()) return;
      Use& u = missing[what];
      ++u.count;
      u.scripts.insert(name);
    });
  }
  std::printf("m32vn %s check of %s: %zu scripts, %llu instructions\n", M32VN_VERSION, args[0].c_str(), scripts->size(),
              static_cast<unsigned long long>(instructions));
  for (const std::string& u : unreadable) std::printf("unreadable script %s\n", u.c_str());
  if (missing.empty()) {
    std::printf("everything this game uses is built\n");
    return unreadable.empty() ? 0 : 1;
  }
  std::printf("not built yet (%zu):\n", missing.size());
  for (const auto& [what, use] : missing) {
    std::string list;
    for (const std::string& s : use.scripts) list += (list.empty() ? "" : ", ") + s;
    std::printf("  %-60s %6llu  %s\n", what.c_str(), static_cast<unsigned long long>(use.count), list.c_str());
  }
  return 1;
}

}  // namespace m32vn
