#include "shell/runner.h"

#include "shell/assembly.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "archive/file_layer.h"
#include "graphics/graphics.h"
#include "graphics/picture.h"
#include "machine/engine.h"
#include "platform/atomic_file.h"
#include "platform/png_writer.h"
#include "shell/instance_lock.h"
#include "shell/startup.h"
#include "strings/cp932.h"

#ifndef M32VN_DEMO_DIR
#define M32VN_DEMO_DIR ""
#endif

namespace m32vn {

std::string RunUsage() {
  return "usage: m32vn [options] [GAME]\n"
         "  GAME                 the game's .EXE, its folder, or a lone start script (.SO4);\n"
         "                       none: the bundled demo\n"
         "  --headless           run without a display (virtual clock, scripted input)\n"
         "  --max-ticks N        stop after N timer passes (with --headless)\n"
         "  --input FILE         timed input, one 'TICK EVENT ARGS' per line\n"
         "  --boxes ok|retry|cancel  how headless message boxes are answered\n"
         "  --dump-vars FILE     write all variable cells (little-endian 32-bit) at exit\n"
         "  --screenshot FILE    write the screen at exit as FILE.png or FILE.bmp (24-bit)\n"
         "  --trace              print every instruction executed\n"
         "  --fullscreen         start in full screen\n"
         "  --scale PERCENT      window scale\n"
         "  --data-dir DIR       where saves and the game's registry go\n"
         "  --help, --version\n";
}

namespace {

enum class ShotFormat { kPng, kBmp };
std::optional<ShotFormat> ScreenshotFormatOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext == ".png") return ShotFormat::kPng;
  if (ext == ".bmp") return ShotFormat::kBmp;
  return std::nullopt;
}

// The format the file name asks for; "" on success.
std::string WriteScreenshot(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  if (ScreenshotFormatOf(path) == ShotFormat::kPng) return WritePngRgb(path, width, height, rgb);
  std::vector<uint8_t> bgr(rgb.size());
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
  return WriteFileAtomically(path, EncodeBmp(24, width, height, bgr.data(), width * 3, nullptr));
}

bool GroupHasDsn(const std::string& a);

// "-x" groups. On this host a leading slash also starts an absolute path, so a "/X" group
// is taken only when it does not name an existing file and holds the one option there is.
bool IsOptionGroup(const std::string& a) {
  if (a.size() < 2) return false;
  if (a[0] == '-') return true;
  std::error_code ec;
  return a[0] == '/' && a.find('/', 1) == std::string::npos && !std::filesystem::exists(a, ec) && GroupHasDsn(a);
}

bool GroupHasDsn(const std::string& a) {
  std::string letters;
  for (size_t i = 1; i < a.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(a[i]);
    if (c < 0x20 || c >= 0x80) break;
    letters.push_back(static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c));
  }
  return letters.find("DSN") != std::string::npos;
}

}  // namespace

std::vector<std::string> SplitLongOptions(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  for (const std::string& a : given) {
    size_t eq = a.find('=');
    if (a.starts_with("--") && eq != std::string::npos && eq > 2) {
      args.push_back(a.substr(0, eq));
      args.push_back(a.substr(eq + 1));
    } else {
      args.push_back(a);
    }
  }
  return args;
}

std::optional<std::string> ParseRunOptions(const std::vector<std::string>& given, RunOptions& o) {
  const std::vector<std::string> args = SplitLongOptions(given);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    auto value = [&](const char* what) -> std::optional<std::string> {
      if (i + 1 >= args.size()) return std::nullopt;
      (void)what;
      return args[++i];
    };
    auto number = [&](uint64_t& out) -> bool {
      auto v = value("number");
      if (!v || v->empty()) return false;
      char* end = nullptr;
      unsigned long long n = std::strtoull(v->c_str(), &end, 10);
      if (*end != 0) return false;
      out = n;
      return true;
    };
    if (a == "--headless") o.headless = true;
    else if (a == "--trace") o.trace = true;
    else if (a == "--fullscreen") o.fullscreen = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--max-ticks") {
      if (!number(o.maxTicks)) return "--max-ticks needs a number";
    } else if (a == "--scale") {
      uint64_t n = 0;
      if (!number(n) || n < 10 || n > 1000) return "--scale needs a percentage from 10 to 1000";
      o.scalePercent = static_cast<int>(n);
    } else if (a == "--input" || a == "--dump-vars" || a == "--screenshot" || a == "--data-dir") {
      auto v = value("file");
      if (!v) return a + " needs a file name";
      (a == "--input" ? o.inputFile : a == "--dump-vars" ? o.dumpVars : a == "--screenshot" ? o.screenshot : o.dataDir) = *v;
      if (a == "--screenshot" && !ScreenshotFormatOf(*v)) return "--screenshot writes .png or .bmp files, not " + *v;
    } else if (a == "--boxes") {
      auto v = value("policy");
      if (v == "ok") o.boxes = BoxPolicy::Ok;
      else if (v == "retry") o.boxes = BoxPolicy::Retry;
      else if (v == "cancel") o.boxes = BoxPolicy::Cancel;
      else return "--boxes takes ok, retry or cancel";
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      return "unknown option " + a;
    } else if (IsOptionGroup(a)) {
      // The original program's option groups: the letters D, S, N in sequence, in
      // either case, anywhere in a group, switch the sound device off.
      if (GroupHasDsn(a)) o.noDirectSound = true;
    } else if (o.game.empty()) {
      o.game = a;
    } else {
      return "more than one game given: " + o.game + " and " + a;
    }
  }
  return std::nullopt;
}

namespace {

std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int RunGame(const RunOptions& o, const PlatformFactory& realDisplay) {
  std::string why;
  auto where = LocateGame(o.game.empty() ? std::filesystem::path(M32VN_DEMO_DIR) : std::filesystem::path(o.game), why);
  if (!where) {
    std::fprintf(stderr, "m32vn: %s\n", why.c_str());
    return 2;
  }
  std::unique_ptr<Platform> platform;
  HeadlessPlatform* headless = nullptr;
  if (o.headless || !realDisplay) {
    auto h = std::make_unique<HeadlessPlatform>();
    h->SetMaxTicks(o.maxTicks);
    h->SetBoxPolicy(o.boxes);
    if (!o.inputFile.empty()) {
      auto text = ReadWholeFile(o.inputFile);
      if (!text) {
        std::fprintf(stderr, "m32vn: cannot read input file %s\n", o.inputFile.c_str());
        return 2;
      }
      std::vector<TimedInput> input;
      if (auto err = ParseInputScript(*text, input)) {
        std::fprintf(stderr, "m32vn: %s: %s\n", o.inputFile.c_str(), err->c_str());
        return 2;
      }
      h->SetInput(std::move(input));
    }
    headless = h.get();
    platform = std::move(h);
  } else {
    // The window runs on the wall clock; counting its passes is the headless clock's job.
    if (o.maxTicks != 0) {
      std::fprintf(stderr, "m32vn: --max-ticks needs --headless\n");
      return 2;
    }
    platform = realDisplay(o);
    if (!platform) return 1;
  }

  Configuration config = Configuration::Defaults();
  std::filesystem::path executable;
  if (!where->loneScript.empty()) {
    // A lone script runs as the start script of a game whose folder is the script's.
    config[kCfgStartScript] = Utf8ToCp932(where->loneScript.filename().string());
    config[kCfgMutexName].clear();
  } else {
    std::string cfgWarning;
    auto read = ReadGameConfiguration(*where, why, &cfgWarning);
    if (!cfgWarning.empty()) std::fprintf(stderr, "m32vn: warning: %s\n", cfgWarning.c_str());
    if (!read) {
      std::fprintf(stderr, "m32vn: %s\n", why.c_str());
      platform->ShowMessageBox({"m32vn", Sjis("初期化に失敗しました(InitPre)"), BoxButtons::Ok, true});
      return 1;
    }
    config = *read;
    executable = where->executable;
  }
  // One running copy per game; a second one ends without a word.
  InstanceLock lock;
  if (lock.Acquire(config[kCfgMutexName]) != InstanceLock::Result::Acquired) return 0;

  std::unique_ptr<Engine> owned = AssembleEngine(*platform, config);
  Engine& engine = *owned;
  if (o.trace) {
    engine.trace.enabled = true;
    engine.trace.write = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  }
  StartOptions start;
  start.gameFolder = where->folder;
  start.executable = executable;
  start.writableRoot = o.dataDir.empty() ? FileLayer::DefaultWritableRoot(where->folder, GameIdFor(*where))
                                         : std::filesystem::path(o.dataDir);
  start.registryFile = RegistryFileFor(*where, o.dataDir);
  bool started = StartEngine(engine, std::move(start));
  if (started) engine.Run();

  int status = !started || engine.stoppedByError() ? 1 : 0;
  if (!engine.undefinedOpcodes.empty()) {
    std::fprintf(stderr, "m32vn: undefined opcodes met:");
    for (auto [op, n] : engine.undefinedOpcodes) std::fprintf(stderr, " 0x%03X×%llu", op, static_cast<unsigned long long>(n));
    std::fprintf(stderr, "\n");
  }
  if (!engine.unbuiltWaits.empty()) {
    std::fprintf(stderr, "m32vn: waits of parts not built yet, ended at once:");
    for (auto [mode, n] : engine.unbuiltWaits)
      std::fprintf(stderr, " %d (%s)×%llu", mode, wait::Name(mode), static_cast<unsigned long long>(n));
    std::fprintf(stderr, "\n");
  }
  if (engine.m.vars.outOfRangeCount() != 0)
    std::fprintf(stderr, "m32vn: %llu accesses to cells outside the variable array were ignored\n",
                 static_cast<unsigned long long>(engine.m.vars.outOfRangeCount()));
  if (!o.dumpVars.empty()) {
    const auto& v = engine.m.vars;
    std::vector<uint8_t> bytes(static_cast<size_t>(v.size()) * 4);
    for (int32_t i = 0; i < v.size(); ++i) {
      uint32_t c = static_cast<uint32_t>(v.data()[i]);
      for (int k = 0; k < 4; ++k) bytes[static_cast<size_t>(i) * 4 + k] = static_cast<uint8_t>(c >> (8 * k));
    }
    if (auto err = WriteFileAtomically(o.dumpVars, bytes); !err.empty()) {
      std::fprintf(stderr, "m32vn: %s\n", err.c_str());
      status = 1;
    }
  }
  if (!o.screenshot.empty()) {
    std::string err;
    if (headless == nullptr) {
      // The real display keeps its own copy; the screenshot comes from the surface.
      HeadlessPlatform shot;
      Frame f = ComposeScreen(engine, true);
      shot.OpenMainWindow("", f.width, f.height);
      if (f.width > 0) shot.Present(f);
      err = WriteScreenshot(o.screenshot, shot.frameWidth(), shot.frameHeight(), shot.frameRgb());
    } else {
      PresentScreen(engine);
      err = WriteScreenshot(o.screenshot, headless->frameWidth(), headless->frameHeight(), headless->frameRgb());
    }
    if (!err.empty()) {
      std::fprintf(stderr, "m32vn: %s\n", err.c_str());
      status = 1;
    }
  }
  return status;
}

int RunMain(int argc, char** argv, const PlatformFactory& realDisplay) {
  std::vector<std::string> args(argv + 1, argv + argc);
  RunOptions o;
  if (auto err = ParseRunOptions(args, o)) {
    std::fprintf(stderr, "m32vn: %s (try --help)\n", err->c_str());
    return 2;
  }
  if (o.help) {
    std::fputs(RunUsage().c_str(), stdout);
    return 0;
  }
  if (o.version) {
    std::printf("m32vn %s\n", M32VN_VERSION);
    return 0;
  }
  return RunGame(o, realDisplay);
}

}  // namespace m32vn
