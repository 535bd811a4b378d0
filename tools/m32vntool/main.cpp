// m32vntool: the game maker's and translator's tools, one verb each.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "m32vntool/verbs.h"

namespace {

struct Verb {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* help;
};

const Verb kVerbs[] = {
    {"asm", &m32vn::AsmVerb, "asm IN.asm -o OUT.SO4 [--raw]      assemble a script"},
    {"disasm", &m32vn::DisasmVerb, "disasm IN.SO4 [-o OUT.asm] [--raw]  print a script as assembly"},
    {"lzss", &m32vn::LzssVerb, "lzss pack|unpack IN OUT           pack or unpack a block"},
    {"img", &m32vn::ImgVerb, "img to-png IN OUT.png | from-png IN.png OUT --format grph256|grph16|pt1|bmp8|bmp24"},
    {"pkv", &m32vn::PkvVerb, "pkv list|extract|pack ...         PKV archives (list ARCHIVE; extract ARCHIVE [NAMES] -o DIR\n"
                             "                                    [--unpack]; pack DIR -o OUT --exe STUB | --split)"},
};

void Usage(std::FILE* out) {
  std::fprintf(out, "usage: m32vntool VERB ARGS...\n");
  for (const Verb& v : kVerbs) std::fprintf(out, "  %s\n", v.help);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  if (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h") || !std::strcmp(argv[1], "help")) {
    Usage(stdout);
    return 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("m32vntool %s\n", M32VN_VERSION);
    return 0;
  }
  for (const Verb& v : kVerbs)
    if (!std::strcmp(argv[1], v.name)) return v.run(std::vector<std::string>(argv + 2, argv + argc));
  std::fprintf(stderr, "m32vntool: unknown verb '%s'\n", argv[1]);
  Usage(stderr);
  return 2;
}
