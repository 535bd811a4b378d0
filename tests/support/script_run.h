// Script-level test harness: assemble a small script with our assembler, run it headless
// for a number of ticks with scripted input, then look at cells, boxes and pixels.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"

namespace m32vn::test {

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir : public TempFolder {
 public:
  TempDir() : TempFolder("m32vn-test-") {}
  void Write(const std::string& name, std::string_view bytes) const;
  void Write(const std::string& name, const std::vector<uint8_t>& bytes) const;
};

// Assembles source (failing the current test on errors) and returns the image.
std::vector<uint8_t> AssembleOrFail(std::string_view source);
// A packed block of the image, as script files are stored.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& image);

struct RunSettings {
  uint64_t maxTicks = 200;
  std::string input;  // the --input format
  BoxPolicy boxes = BoxPolicy::Ok;
  Configuration config = Configuration::Defaults();
  std::filesystem::path writableRoot;  // --data-dir ("" the game folder)
};

struct ScriptRun {
  std::unique_ptr<TempDir> dir;
  std::unique_ptr<HeadlessPlatform> platform;
  std::unique_ptr<Engine> engine;
  bool started = false;

  int32_t cell(int64_t i) const { return engine->m.vars.Get(i); }
  bool stopped() const { return engine->stopped(); }
  bool stoppedByError() const { return engine->stoppedByError(); }
  const std::vector<std::string>& boxes() const { return platform->boxes(); }
  // Runs more passes (after the first run ended by its tick limit).
  void Continue(uint64_t ticks);
};

// Starts the engine on the given image (stored packed as INIT.SO4) and runs it until it
// stops or maxTicks passes have run.
ScriptRun RunImage(const std::vector<uint8_t>& image, const RunSettings& settings = {});
ScriptRun RunScript(std::string_view source, const RunSettings& settings = {});
// Starts without running: for tests that drive passes themselves.
ScriptRun StartScript(std::string_view source, const RunSettings& settings = {});

}  // namespace m32vn::test
