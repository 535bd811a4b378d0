// m32vntool asm and disasm: between assembly source and compiled script files.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include <unistd.h>

#include <filesystem>

#include "asm/assembler.h"
#include "asm/disassembler.h"
#include "formats/line_table.h"
#include "formats/lzss.h"
#include "formats/pkv_merge.h"
#include "m32vntool/verbs.h"
#include "platform/atomic_file.h"

namespace m32vn {
namespace {

// An empty file gives an empty vector, which is not nullopt: only a failed open or a read error
// reports failure, so callers can treat nullopt as "cannot read".
std::optional<std::vector<uint8_t>> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return bytes;
}

// Both verbs fill this same struct, and an empty output or into means the option was not given.
struct Arguments {
  std::string input;
  std::string output;
  std::string into;  // a three-file archive base to put the script into
  bool raw = false;
  bool explain = false;
  bool lines = false;  // asm: the line table beside the output
};

// IN [-o OUT] [--raw], in any order; nullopt on anything else.
std::optional<Arguments> ParseArguments(const std::vector<std::string>& args) {
  // An option with a value takes the next word whatever it looks like, so "-o --raw" sets the
  // output to "--raw". The empty() tests turn a repeated -o, --into or input into an error,
  // because the word then falls through to the last branch.
  Arguments a;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--raw") a.raw = true;
    else if (args[i] == "--explain") a.explain = true;
    else if (args[i] == "--lines") a.lines = true;
    else if (args[i] == "-o" && i + 1 < args.size() && a.output.empty()) a.output = args[++i];
    else if (args[i] == "--into" && i + 1 < args.size() && a.into.empty()) a.into = args[++i];
    else if (!args[i].starts_with('-') && a.input.empty()) a.input = args[i];
    else return std::nullopt;
  }
  if (a.input.empty()) return std::nullopt;
  return a;
}

// Script files are packed blocks whose size word is the stream length, as the archive
// builder writes them.
}  // namespace

std::optional<std::vector<uint8_t>> PackScript(const std::vector<uint8_t>& image) {
  // Room for the header plus one extra bit per image byte and 64 bytes of slack: an 800-byte image
  // gets 800 + 100 + 64 after the header.
  std::vector<uint8_t> block(kPackedHeaderSize + image.size() + image.size() / 8 + 64);
  size_t length = LzssEncode(image, block);
  if (length == 0) return std::nullopt;
  block.resize(length);
  // The length from the encoder counts the header, the size word must not. It is stored low byte
  // first over the block's first four bytes: a stream of 0x1234 bytes gives 34 12 00 00.
  uint32_t stream = static_cast<uint32_t>(length - kPackedHeaderSize);
  for (int i = 0; i < 4; ++i) block[i] = static_cast<uint8_t>(stream >> (8 * i));
  return block;
}

namespace {

// A packed block by either size-word convention; nullopt when the file is not one.
std::optional<PackedHeader> PackedBlockHeader(const std::vector<uint8_t>& file) {
  // The size word may count the stream alone or the whole file. Any other value means "not
  // packed", and ScriptImageOf then takes the bytes as a plain image instead of failing.
  auto header = ReadPackedHeader(file);
  if (!header || (header->sizeWord != file.size() - kPackedHeaderSize && header->sizeWord != file.size()))
    return std::nullopt;
  return header;
}

// Puts the compiled script into a three-file archive (BASE.DAT/.LST/.TAG) as member
// `member`, replacing a member of that name: a one-member archive is packed beside it and
// merged in front of the existing one, so the new script wins over the old.
int PutIntoArchive(const std::string& base, const std::string& member, const std::vector<uint8_t>& bytes) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path work = fs::path(base).parent_path();
  // A bare base such as "GAME" has no parent path; the current folder stands in for it.
  if (work.empty()) work = ".";
  if (!fs::is_directory(work, ec)) {
    std::fprintf(stderr, "m32vntool: no folder %s for the archive\n", work.c_str());
    return 1;
  }
  // The scratch folder sits beside the archive so that the renames below stay on one file system,
  // and the process id keeps two simultaneous runs apart.
  fs::path scratch = work / (".m32vn-asm-" + std::to_string(::getpid()));
  fs::create_directories(scratch / "member", ec);
  // This overwrites the shared ec, so rc has to be settled before it is called.
  auto cleanup = [&] { fs::remove_all(scratch, ec); };
  // Only the last path component names the member: "build/A.SO4" goes in as "A.SO4".
  std::string name = fs::path(member).filename().string();
  if (WriteFileAtomically(scratch / "member" / name, bytes) != "") {
    cleanup();
    std::fprintf(stderr, "m32vntool: cannot write in %s\n", work.c_str());
    return 1;
  }
  int rc = PkvVerb({"pack", (scratch / "member").string(), "-o", (scratch / "one").string(), "--split"});
  if (rc == 0) {
    // The directory file alone decides whether an archive exists. In a merge, this set is both the
    // second input and the destination.
    PkvFileSet existing = PkvFilesOf(base);
    if (!fs::exists(existing.directory, ec)) {
      // No archive yet: the one-member archive becomes it.
      PkvFileSet one = PkvFilesOf(scratch / "one");
      for (auto [from, to] :
           {std::pair{one.data, existing.data}, {one.directory, existing.directory}, {one.tags, existing.tags}})
        fs::rename(from, to, ec);
      if (ec) rc = 1;
    } else if (std::string why = MergePkv(PkvFilesOf(scratch / "one"), existing, existing); !why.empty()) {
      std::fprintf(stderr, "m32vntool: %s\n", why.c_str());
      rc = 1;
    }
  }
  cleanup();
  return rc;
}

}  // namespace

// Writes *why only when it returns nullopt. With raw set, or without a valid packed header, the
// file's bytes come back unchanged.
std::optional<std::vector<uint8_t>> ScriptImageOf(std::vector<uint8_t> file, bool raw, std::string* why) {
  auto header = raw ? std::nullopt : PackedBlockHeader(file);
  if (!header) return file;
  // Checked before the allocation below, so a damaged size cannot demand more memory than the
  // stream could ever unpack to.
  if (header->unpackedSize > LzssMaxUnpackedSize(file.size() - kPackedHeaderSize)) {
    *why = "the packed header is damaged";
    return std::nullopt;
  }
  std::vector<uint8_t> image(header->unpackedSize);
  if (LzssDecode(file, image) != image.size()) {
    *why = "the packed block is damaged";
    return std::nullopt;
  }
  return image;
}

// Returns 2 for bad usage, 1 for a failure and 0 for success. The output is required even with
// --into, where its file name becomes the member name.
int AsmVerb(const std::vector<std::string>& args) {
  auto a = ParseArguments(args);
  if (!a || a->output.empty()) {
    std::fprintf(stderr,
                 "usage: m32vntool asm IN.asm -o OUT.SO4 [--raw] [--into ARCHIVE_BASE] [--lines]\n"
                 "  --lines   also write OUT.SO4.lines: each instruction's source line, which the\n"
                 "            runner uses to name file.asm:LINE in an error\n");
    return 2;
  }
  auto source = ReadFile(a->input);
  if (!source) {
    std::fprintf(stderr, "m32vntool: cannot read %s\n", a->input.c_str());
    return 1;
  }
  AsmResult result = Assemble(std::string_view(reinterpret_cast<const char*>(source->data()), source->size()));
  // Every error is printed before giving up, and nothing is written if there was one.
  for (const AsmError& e : result.errors)
    std::fprintf(stderr, "%s:%d:%d: %s\n", a->input.c_str(), e.line, e.column, e.message.c_str());
  if (!result.errors.empty()) return 1;
  std::optional<std::vector<uint8_t>> file = a->raw ? std::optional(result.image) : PackScript(result.image);
  if (!file) {
    std::fprintf(stderr, "m32vntool: %s: the image is too large to pack\n", a->input.c_str());
    return 1;
  }
  // No file is written at the output path here, and no line table either.
  if (!a->into.empty()) return PutIntoArchive(a->into, a->output, *file);
  if (std::string err = WriteFileAtomically(a->output, *file); !err.empty()) {
    std::fprintf(stderr, "m32vntool: %s\n", err.c_str());
    return 1;
  }
  // The script is already in place by now, so a failure here returns 1 but leaves it there. The
  // table records the source's file name without its folder.
  if (a->lines) {
    LineTable table{std::filesystem::path(a->input).filename().string(), result.lines};
    const std::string text = table.Text();
    if (std::string err =
            WriteFileAtomically(LineTableName(a->output), {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        !err.empty()) {
      std::fprintf(stderr, "m32vntool: %s\n", err.c_str());
      return 1;
    }
  }
  return 0;
}

// Damaged script code is no error here, since Disassemble writes it as .bytes lines; only an
// unreadable file, a damaged packed block or a failed write returns 1.
int DisasmVerb(const std::vector<std::string>& args) {
  auto a = ParseArguments(args);
  if (!a) {
    std::fprintf(stderr, "usage: m32vntool disasm IN.SO4 [-o OUT.asm] [--raw] [--explain]\n");
    return 2;
  }
  auto file = ReadFile(a->input);
  if (!file) {
    std::fprintf(stderr, "m32vntool: cannot read %s\n", a->input.c_str());
    return 1;
  }
  std::string why;
  auto image = ScriptImageOf(std::move(*file), a->raw, &why);
  if (!image) {
    std::fprintf(stderr, "m32vntool: %s: %s (--raw reads the file as an image)\n", a->input.c_str(), why.c_str());
    return 1;
  }
  DisasmOptions options;
  options.explain = a->explain;
  std::string text = Disassemble(*image, InstructionSet::Engine(), options);
  if (a->output.empty()) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    // Flushing now, not at exit, lets a failure to write out the buffered text reach the exit
    // code.
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // A view into text, which must stay alive and unchanged until the write is done.
  std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  if (std::string err = WriteFileAtomically(a->output, bytes); !err.empty()) {
    std::fprintf(stderr, "m32vntool: %s\n", err.c_str());
    return 1;
  }
  return 0;
}

}  // namespace m32vn
