/*
 * Turns script source or a ready image into a running headless engine for tests. Source is
 * assembled, the image is packed and written as INIT.SO4 in a fresh folder, and platform, input
 * and engine are set up before the start. The Run forms then run passes at once, while the Start
 * forms leave that to Continue. The returned ScriptRun owns folder, platform and engine together.
 */
#include "support/script_run.h"
#include "shell/assembly.h"

#include <gtest/gtest.h>

#include <fstream>

#include "asm/assembler.h"
#include "formats/lzss.h"

namespace m32vn::test {

void TempDir::Write(const std::string& name, std::string_view bytes) const {
  std::filesystem::path p = path() / name;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempDir::Write(const std::string& name, const std::vector<uint8_t>& bytes) const {
  Write(name, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

std::vector<uint8_t> AssembleOrFail(std::string_view source) {
  AsmResult r = Assemble(source);
  for (const AsmError& e : r.errors) ADD_FAILURE() << "line " << e.line << ", column " << e.column << ": " << e.message;
  return r.image;
}

std::vector<uint8_t> Pack(const std::vector<uint8_t>& image) {
  // Room for an image that does not shrink: an 800-byte image gets 900 + 64 = 964 bytes, cut to
  // the encoded length below.
  std::vector<uint8_t> block(image.size() * 9 / 8 + 64);
  size_t n = LzssEncode(image, block);
  block.resize(n);
  // Archive blocks store the stream length in their first word.
  uint32_t stream = static_cast<uint32_t>(n - 8);
  // Low byte first: n = 0x10C gives stream 0x104, stored as 04 01 00 00.
  for (int k = 0; k < 4; ++k) block[k] = static_cast<uint8_t>(stream >> (8 * k));
  return block;
}

ScriptRun StartImage(const std::vector<uint8_t>& image, const RunSettings& s) {
  ScriptRun run;
  run.dir = std::make_unique<TempDir>();
  run.dir->Write("INIT.SO4", Pack(image));
  run.platform = std::make_unique<HeadlessPlatform>();
  run.platform->SetMaxTicks(s.maxTicks);
  run.platform->SetBoxPolicy(s.boxes);
  run.platform->SetBoxEcho([](const std::string&) {});
  std::vector<TimedInput> input;
  // A bad input script fails the test but does not stop the start.
  if (auto err = ParseInputScript(s.input, input)) ADD_FAILURE() << *err;
  run.platform->SetInput(std::move(input));
  run.engine = AssembleEngine(*run.platform, s.config);
  StartOptions o;
  o.gameFolder = run.dir->path();
  o.writableRoot = s.writableRoot;
  run.started = StartEngine(*run.engine, std::move(o));
  return run;
}

ScriptRun RunImage(const std::vector<uint8_t>& image, const RunSettings& s) {
  ScriptRun run = StartImage(image, s);
  if (run.started) run.engine->Run();
  return run;
}

ScriptRun RunScript(std::string_view source, const RunSettings& s) { return RunImage(AssembleOrFail(source), s); }
ScriptRun StartScript(std::string_view source, const RunSettings& s) { return StartImage(AssembleOrFail(source), s); }

void ScriptRun::Continue(uint64_t ticks) {
  // The limit is a total, not a step: at tick 200, Continue(20) sets 220.
  platform->SetMaxTicks(platform->ticks() + ticks);
  engine->Run();
}

}  // namespace m32vn::test
