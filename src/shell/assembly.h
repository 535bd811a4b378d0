// Putting an engine together and starting it: the one place that knows every subsystem.
// The program, the tools, the tests, the benchmarks and the fuzzers all get their engines
// here, so they all run the same engine.
#pragma once
#include <filesystem>
#include <memory>
#include <vector>

#include "machine/engine.h"
#include "machine/start_options.h"

namespace m32vn {

// The table of every instruction of the engine.
const OpcodeTable& StandardOpcodes();

// An engine with every subsystem attached, in the order they are stepped.
std::unique_ptr<Engine> AssembleEngine(Platform& platform, Configuration config);

// Start-up: allocates the machine, opens the archive, loads the start script (or runs the
// given start image instead: tests, benchmarks, fuzzing) and opens the main window. False
// when start-up failed (already reported).
bool StartEngine(Engine& e, StartOptions options);
bool StartEngine(Engine& e, const std::filesystem::path& gameFolder, std::unique_ptr<ImageBuffer> startImage = nullptr);

}  // namespace m32vn
