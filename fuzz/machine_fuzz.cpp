// Runs an arbitrary byte image as a start script for a bounded number of passes. Any
// read or write outside a buffer, any hang and any crash is a bug. Each input runs in a
// fresh game folder of its own: what one script saves, renames or extracts never lands
// where the fuzzer was started, nor changes what the next input finds.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "machine/engine.h"
#include "platform/headless.h"
#include "platform/temp_folder.h"
#include "shell/assembly.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  m32vn::HeadlessPlatform platform;
  platform.SetMaxTicks(8);
  platform.SetBoxEcho([](const std::string&) {});
  m32vn::Configuration config = m32vn::Configuration::Defaults();
  // A small array keeps each run cheap; the machine must cope with any size.
  config[m32vn::kCfgSavedCells] = "100";
  config[m32vn::kCfgExtraCells] = "100";
  config[m32vn::kCfgScreenWidth] = "16";
  config[m32vn::kCfgScreenHeight] = "16";
  const m32vn::TempFolder game("m32vn-fuzz-");
  std::unique_ptr<m32vn::Engine> engine_owned = m32vn::AssembleEngine(platform, config);
  m32vn::Engine& engine = *engine_owned;
  auto image = std::make_unique<m32vn::ImageBuffer>(data, data + size);
  if (m32vn::StartEngine(engine, game.path(), std::move(image))) engine.Run();
  return 0;
}
