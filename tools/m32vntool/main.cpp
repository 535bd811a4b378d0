// m32vntool: the game maker's and translator's tools, one verb each.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "m32vntool/verbs.h"
#include "shell/runner.h"

namespace {

// One row of the command table. run receives the arguments after the verb's name, and its result
// becomes the exit status of the program.
struct Verb {
  const char* name;
  int (*run)(const std::vector<std::string>&);
  const char* help;  // every form of the verb, with all its options
};

// Drives both the dispatch in main and the help texts, which appear in this order. In a help
// string, a line that starts with two spaces is explanation and any other line is a command form;
// PrintHelp depends on that to decide where the program name goes.
const Verb kVerbs[] = {
    {"asm", &m32vn::AsmVerb,
     "asm IN.asm -o OUT.SO4 [--raw] [--into ARCHIVE_BASE]\n"
     "      assemble a script (--raw: unpacked image; --into: put it into BASE.DAT/.LST/.TAG)"},
    {"disasm", &m32vn::DisasmVerb,
     "disasm IN.SO4 [-o OUT.asm] [--raw] [--explain]\n"
     "      print a script as assembly (--explain: operand names and summaries as comments)"},
    {"describe", &m32vn::DescribeVerb,
     "describe NAME|OPCODE | --markdown\n"
     "      what an instruction does and its operands; --markdown prints the whole reference"},
    {"strings", &m32vn::StringsVerb,
     "strings extract GAME -o FILE.po [--tsv]\n"
     "strings insert GAME FILE -o PATCH.DAT\n"
     "      the texts of every script for translators, and a patch archive with translated texts"},
    {"lzss", &m32vn::LzssVerb, "lzss pack|unpack IN OUT\n      pack or unpack a block"},
    {"img", &m32vn::ImgVerb,
     "img to-png IN OUT.png\n"
     "img from-png IN.png OUT --format grph256|grph16|pt1|bmp8|bmp24 [--coding 0|1|2] [--remap-static]\n"
     "      convert pictures (--coding: the .pt1 coding; --remap-static: move colours off the\n"
     "      static palette entries 0-9 and 246-255, which a colour-8 game cannot use)"},
    {"wa1", &m32vn::Wa1Verb,
     "wa1 decode IN.WA1 OUT.wav\n"
     "wa1 encode IN.wav OUT.WA1 --codec N\n"
     "      WA1 sounds: decode to a wave file; encode a wave (or Ogg Vorbis) file, any rate,\n"
     "      with codec 0, 1 (8-bit), 2, 3 (OKI), 4 (prefix-coded, voices), 8, 9 (stereo,\n"
     "      music) or 12 (prefix-coded stereo)"},
    {"sprites", &m32vn::SpritesVerb,
     "sprites list STORE [--header FILE] [--chips]\n"
     "sprites extract STORE -o DIR [--header FILE] [--chips] [--palette PICTURE]\n"
     "sprites pack DIR -o STORE [--header FILE] [--chips] [--capacity BYTES]\n"
     "      sprite (or chip) store files: STORE is the data file, its header STORE.hdr unless\n"
     "      --header names it; extract writes NNNN.png and store.txt (\"number key depth file\"),\n"
     "      pack reads store.txt or takes DIR's PNGs in name order; 8-bit pictures use the\n"
     "      palette of PICTURE (PNG, grph256, grph16, 8-bit .bmp), else greys"},
    {"snapshot", &m32vn::SnapshotVerb,
     "snapshot info FILE\n"
     "      what a snapshot of the engine (a quick save, a record's start) holds: the game,\n"
     "      the script and offset, the time, the sizes of the file and of each part"},
    {"check", &m32vn::CheckVerb,
     "check GAME\n"
     "      list what the game's scripts use that m32vn does not build yet (exit 0: nothing)"},
    {"pkv", &m32vn::PkvVerb,
     "pkv list ARCHIVE\n"
     "pkv extract ARCHIVE [NAMES...] -o DIR [--unpack]\n"
     "pkv pack DIR -o OUT --exe STUB\n"
     "pkv pack DIR -o BASE --split\n"
     "pkv merge BASE1 BASE2 OUTBASE\n"
     "      PKV archives: list, extract, pack appended to a program or as BASE.DAT/.LST/.TAG,\n"
     "      merge two three-file archives (members of BASE1 win)"},
};

// Prints a help string line by line, putting the program name before command forms. For lzss, the
// first line becomes "m32vntool lzss pack|unpack IN OUT", while the indented second line is just
// moved in by two more spaces.
void PrintHelp(std::FILE* out, const Verb& v) {
  std::string text = v.help;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // The last line has no newline, so it ends at the end of the text; start then moves past the
    // end and the loop stops.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    std::fprintf(out, "  %s%s\n", line.starts_with("  ") ? "" : "m32vntool ", line.c_str());
    start = end + 1;
  }
}

// The caller picks the stream: stdout when help was asked for, stderr when the command line was
// incomplete.
void Usage(std::FILE* out) {
  std::fprintf(out,
               "usage: m32vntool VERB ARGS...   (options also as --name=value)\n"
               "       m32vntool VERB --help     help for one verb\n"
               "       m32vntool --version\n");
  for (const Verb& v : kVerbs) PrintHelp(out, v);
}

bool IsHelp(const std::string& a) { return a == "--help" || a == "-h"; }

}  // namespace

int main(int argc, char** argv) {
  // Must stay first, as everything below reads argv[1].
  if (argc < 2) {
    Usage(stderr);
    return 2;
  }
  // The bare word help counts only in this place; after a verb it is passed on as an ordinary
  // argument.
  if (IsHelp(argv[1]) || !std::strcmp(argv[1], "help")) {
    Usage(stdout);
    return 0;
  }
  if (!std::strcmp(argv[1], "--version")) {
    std::printf("m32vntool %s\n", M32VN_VERSION);
    return 0;
  }
  for (const Verb& v : kVerbs) {
    // Verb names must match exactly, including case.
    if (std::strcmp(argv[1], v.name) != 0) continue;
    // Options are split before any verb sees them, because the verbs compare whole arguments:
    // ImgVerb looks for --format and takes the next argument as its value.
    std::vector<std::string> args = m32vn::SplitLongOptions(std::vector<std::string>(argv + 2, argv + argc));
    // A help option anywhere after the verb wins over the other arguments, so "img to-png a b -h"
    // prints the help of img and converts nothing. It follows that no verb started from here can
    // take -h as a file name.
    for (const std::string& a : args) {
      if (IsHelp(a)) {
        std::printf("usage:\n");
        PrintHelp(stdout, v);
        return 0;
      }
    }
    return v.run(args);
  }
  // Reached when no row matched. Status 2 marks a wrong command line, as it does for a missing
  // verb above.
  std::fprintf(stderr, "m32vntool: unknown verb '%s' (m32vntool --help lists the verbs)\n", argv[1]);
  return 2;
}
