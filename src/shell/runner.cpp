#include "shell/runner.h"

#include "shell/input_record.h"
#include "shell/player_snapshots.h"

#include "shell/assembly.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/instance_lock.h"
#include "formats/picture.h"
#include "formats/startup.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "platform/atomic_file.h"
#include "platform/host_path.h"
#include "platform/png_writer.h"
#include "player/player.h"
#include "shell/fit_report.h"
#include "shell/player_log.h"
#include "shell/player_snapshots.h"
#include "shell/run_translation.h"
#include "shell/script_sources.h"
#include "shell/text_hook.h"
#include "shell/text_stream.h"
#include "sound/media.h"
#include "sound/sound.h"
#include "system/system.h"
#include "text/text_system.h"

#ifndef M32VN_DEMO_DIR
// Without a folder from the build, a run with no GAME hands LocateGame an empty path.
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
         "  --record FILE        write the player's input with its passes, the options and the\n"
         "                       game's hash to FILE (a bug report is the log and the record)\n"
         "  --replay FILE        play a record back, in the window (on the virtual clock, the\n"
         "                       player's input ignored until it ends) or --headless\n"
         "  --virtual-clock      the window runs on the headless clock, paced to real time\n"
         "                       (what --record uses)\n"
         "  --boxes ok|retry|cancel  how headless message boxes are answered\n"
         "  --dump-vars FILE     write all variable cells (little-endian 32-bit) at exit\n"
         "  --screenshot FILE    write the screen at exit as FILE.png or FILE.bmp (24-bit)\n"
         "  --trace              print every instruction executed\n"
         "  --audio-out FILE     headless: write everything played to FILE (.wav)\n"
         "  --texthook [FILE]    write each page of text as it appears (UTF-8) to FILE or stdout\n"
         "                       (the F10 menu switches it on and off); --texthook unix:PATH\n"
         "                       sends JSON lines (pages, choice items, the voice played) to a local socket\n"
         "  --speak              read each page aloud through speech-dispatcher, when it runs\n"
         "  --verbose            say more about the game, its folders and the display\n"
         "  --fullscreen, --windowed  start in full screen or in a window\n"
         "  --scale PERCENT      the window's size at start (the picture fits any size)\n"
         "  --filter sharp|nearest|linear|integer  how the picture is scaled into the window\n"
         "  --volume PERCENT     the master volume over everything the game plays (0-100)\n"
         "  --font-gothic FILE, --font-mincho FILE  font files to use for the gothic and mincho faces\n"
         "  --translation FILE.po  show the game in a translation (also the settings key\n"
         "                       translation, or a lone .po beside the game); --no-translation: none\n"
         "  --fit-report FILE    with a translation: the messages that needed more room, as .po references\n"
         "  --save-settings      keep the display and font options given in the game's settings file\n"
         "  --data-dir DIR       where saves, the game's registry, settings and log go (laid over\n"
         "                       the game folder, which is never written)\n"
         "  --disc-dir DIR       the game's disc (drive D:), when it is not the game folder\n"
         "  --cd-dir DIR         the audio CD's track files (track02.ogg ...), when they are not\n"
         "                       in the game folder or its cd, music or bgm folder\n"
         "  --soundfont FILE     the soundfont (.sf2) MIDI music plays with\n"
         "  --memory-limit MB    memory for surfaces, snapshots and sprite stores (default 2048)\n"
         "  --help, --version\n"
         "On the real display Alt+Enter or F11 switches full screen; F10 opens the player's menu\n"
         "(full screen, scale, filter, debug windows, volume, text hook, skip, auto mode, backlog,\n"
         "screenshot, quit). Held Ctrl skips, the wheel up opens the backlog; docs/player.md has every key.\n"
         "Debug windows, while the game waits on a page or a choice: Shift+D the log (DebWin),\n"
         "Shift+F the files (FileWin), Shift+W the window slots (WinWin), Shift+R the variables\n"
         "(RegWin), Shift+P the palette; the window's own letter closes it.\n";
}

namespace {

// The records "record = always" wrote, but the newest `keep` (by their names, which are
// their times); nothing else in the folder is touched.
// A record's file in the folder, named with the time: PREFIX-YYYYmmdd-HHMMSS-mmm.rec.
std::filesystem::path NewRecordFile(const std::filesystem::path& folder, const char* prefix) {
  char name[64], ms[16];
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const std::time_t now = static_cast<std::time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
  std::tm tm{};
  localtime_r(&now, &tm);
  std::strftime(name, sizeof name, "%Y%m%d-%H%M%S", &tm);
  std::snprintf(ms, sizeof ms, "-%03d.rec",
                static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count() % 1000));
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  return folder / (std::string(prefix) + name + ms);
}

void KeepNewestRecords(const std::filesystem::path& folder, size_t keep) {
  std::vector<std::filesystem::path> records;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    if (entry.is_regular_file(ec) && name.starts_with("record-") && name.ends_with(".rec"))
      records.push_back(entry.path());
  }
  std::sort(records.begin(), records.end());
  for (size_t i = 0; i + keep < records.size(); ++i) std::filesystem::remove(records[i], ec);
}

enum class ShotFormat { kPng, kBmp };
// Goes by the extension alone, lowered in ASCII so that the locale has no say: "SHOT.PNG" gives
// ".png". Any other extension, or none, gives nullopt, which ParseRunOptions uses to refuse the
// name before the game runs.
std::optional<ShotFormat> ScreenshotFormatOf(const std::string& path) {
  std::string ext = std::filesystem::path(path).extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  if (ext == ".png") return ShotFormat::kPng;
  if (ext == ".bmp") return ShotFormat::kBmp;
  return std::nullopt;
}

// The format the file name asks for; "" on success.
std::string WriteScreenshot(const std::string& path, int width, int height, const std::vector<uint8_t>& rgb) {
  // Anything that is not .png falls through to BMP, which relies on ParseRunOptions having let
  // only the two extensions pass.
  if (ScreenshotFormatOf(path) == ShotFormat::kPng) return WritePngRgb(path, width, height, rgb);
  std::vector<uint8_t> bgr(rgb.size());
  // BMP stores each pixel as blue, green, red, so the outer two bytes change places: 10 20 30
  // becomes 30 20 10. Testing i + 2 keeps an incomplete last pixel from being read past the end.
  for (size_t i = 0; i + 2 < rgb.size(); i += 3) bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
  return WriteFileAtomically(path, EncodeBmp(24, width, height, bgr.data(), width * 3, nullptr));
}

// Declared ahead because IsOptionGroup needs it before its definition.
bool GroupHasDsn(const std::string& a);

// "-x" groups. On this host a leading slash also starts an absolute path, so a "/X" group
// is taken only when it does not name an existing file and holds the one option there is.
bool IsOptionGroup(const std::string& a) {
  // A lone "-" is no group; ParseRunOptions then takes it as the game's name.
  if (a.size() < 2) return false;
  if (a[0] == '-') return true;
  std::error_code ec;
  // "/dsn" passes when no such file exists, while "/games/dsn" is a path because of its second
  // slash. The error_code form keeps a failed lookup from throwing.
  return a[0] == '/' && a.find('/', 1) == std::string::npos && !std::filesystem::exists(a, ec) && GroupHasDsn(a);
}

// Whether an argument after a bare "--texthook" is its file rather than the game.
bool TextHookFileArgument(const std::string& a) {
  if (a.empty() || a[0] == '-') return a == "-";
  std::string ext = std::filesystem::path(a).extension().string();
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  std::error_code ec;
  return ext != ".EXE" && ext != ".SO4" && !std::filesystem::is_directory(a, ec);
}

// Skips the leading '-' or '/', raises ASCII letters to upper case and looks for the three letters
// side by side: "-xdsn" matches, "-d-s-n" does not. Reading stops at the first control or
// non-ASCII character, so letters after it do not count.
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

// Makes "--scale=150" the two arguments "--scale" and "150", so that the parser knows one form
// only. The split is at the first '=', and later ones stay in the value. Arguments without the
// leading "--" are left whole, so a game path may contain '='.
std::vector<std::string> SplitLongOptions(const std::vector<std::string>& given) {
  std::vector<std::string> args;
  for (const std::string& a : given) {
    size_t eq = a.find('=');
    // Requiring eq > 2 leaves "--=x" whole, as it has no option name; the parser then refuses it
    // as unknown.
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
  o.words = given;
  // The text hook's file is optional: "--texthook=FILE", or "--texthook FILE" when the
  // next argument is no option and nothing a game could be (a folder, an .EXE, an .SO4),
  // so that "--texthook GAME" still runs the game and never writes over it.
  std::vector<std::string> rest;
  for (size_t i = 0; i < given.size(); ++i) {
    const std::string& a = given[i];
    if (a == "--texthook") {
      o.textHook = "-";
      if (i + 1 < given.size() && TextHookFileArgument(given[i + 1])) o.textHook = given[++i];
    } else if (a.rfind("--texthook=", 0) == 0) {
      o.textHook = a.size() > 11 ? a.substr(11) : "-";
    } else {
      rest.push_back(a);
    }
  }
  const std::vector<std::string> args = SplitLongOptions(rest);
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
    else if (a == "--virtual-clock") o.virtualClock = true;
    else if (a == "--trace") o.trace = true;
    else if (a == "--verbose") o.verbose = true;
    else if (a == "--fullscreen") o.fullscreen = true;
    else if (a == "--windowed") o.fullscreen = false;
    else if (a == "--save-settings") o.saveSettings = true;
    else if (a == "--no-translation") o.noTranslation = true;
    else if (a == "--speak") o.speak = true;
    else if (a == "--help" || a == "-h") o.help = true;
    else if (a == "--version") o.version = true;
    else if (a == "--max-ticks") {
      if (!number(o.maxTicks)) return "--max-ticks needs a number";
    } else if (a == "--scale") {
      uint64_t n = 0;
      if (!number(n) || n < 10 || n > 1000) return "--scale needs a percentage from 10 to 1000";
      o.scalePercent = static_cast<int>(n);
    } else if (a == "--volume") {
      uint64_t n = 0;
      if (!number(n) || n > 100) return "--volume needs a percentage from 0 to 100";
      o.volumePercent = static_cast<int>(n);
    } else if (a == "--filter") {
      auto v = value("filter");
      auto f = v ? ParseScaleFilter(*v) : std::nullopt;
      if (!f) return "--filter takes sharp, nearest, linear or integer";
      o.filter = *f;
    } else if (a == "--memory-limit") {
      if (!number(o.memoryLimitMb) || o.memoryLimitMb == 0 || o.memoryLimitMb > (uint64_t{1} << 40))
        return "--memory-limit needs a number of megabytes";
    } else if (a == "--font-gothic" || a == "--font-mincho") {
      auto v = value("file");
      if (!v || v->empty()) return a + " needs a font file";
      std::error_code ec;
      const std::filesystem::path p = std::filesystem::absolute(*v, ec);
      (a == "--font-gothic" ? o.fontGothic : o.fontMincho) = ec ? *v : p.string();
    } else if (a == "--disc-dir") {
      auto v = value("folder");
      std::error_code ec;
      if (!v || !std::filesystem::is_directory(*v, ec)) return "--disc-dir needs a folder";
      o.discDir = *v;
    } else if (a == "--cd-dir") {
      auto v = value("folder");
      std::error_code ec;
      if (!v || !std::filesystem::is_directory(*v, ec)) return "--cd-dir needs a folder";
      o.cdDir = *v;
    } else if (a == "--translation" || a == "--fit-report") {
      auto v = value("file");
      if (!v || v->empty()) return a + " needs a file";
      std::error_code ec;
      const std::filesystem::path p = std::filesystem::absolute(*v, ec);
      (a == "--translation" ? o.translation : o.fitReport) = ec ? *v : p.string();
    } else if (a == "--soundfont") {
      auto v = value("file");
      if (!v || v->empty()) return "--soundfont needs a soundfont file";
      std::error_code ec;
      const std::filesystem::path p = std::filesystem::absolute(*v, ec);
      o.soundfont = ec ? *v : p.string();
    } else if (a == "--record" || a == "--replay") {
      auto v = value("file");
      if (!v) return a + " needs a file name";
      (a == "--record" ? o.recordFile : o.replayFile) = *v;
    } else if (a == "--input" || a == "--dump-vars" || a == "--screenshot" || a == "--data-dir" || a == "--audio-out") {
      auto v = value("file");
      if (!v) return a + " needs a file name";
      (a == "--input"        ? o.inputFile
       : a == "--dump-vars"  ? o.dumpVars
       : a == "--screenshot" ? o.screenshot
       : a == "--audio-out"  ? o.audioOut
                             : o.dataDir) = *v;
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

// Gives nullopt only when the file cannot be opened; an empty file gives an empty string. Binary
// mode leaves line endings as they are.
std::optional<std::string> ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

namespace {

// What the player chose: the settings file, with the command line over it.
DisplaySettings ChooseDisplay(const RunOptions& o, SettingsFile& file,
                              const std::function<void(const std::string&)>& warn) {
  DisplaySettings d;
  if (auto err = ReadDisplaySettings(file, d)) warn("settings file: " + *err + "; the default is used");
  if (o.fullscreen) d.fullscreen = *o.fullscreen;
  if (o.scalePercent) d.scalePercent = *o.scalePercent;
  if (o.filter) d.filter = *o.filter;
  if (o.volumePercent) d.volumePercent = *o.volumePercent;
  return d;
}

// "0x009 _mes ×1, 0x123 ×2": each opcode with its name where the table has one.
std::string UndefinedList(const OpcodeTable& table, const std::map<uint16_t, uint64_t>& met) {
  std::string out;
  for (auto [op, n] : met) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%03X", op);
    if (!out.empty()) out += ", ";
    out += code;
    if (const OpcodeInfo* row = table.Find(op)) out += std::string(" ") + row->name;
    out += " ×" + std::to_string(n);
  }
  return out;
}

// A folder named on the start line, with " (will be created)" when it does not exist yet.
std::string FolderNamed(const std::filesystem::path& folder) {
  std::error_code ec;
  return folder.string() + (std::filesystem::is_directory(folder, ec) ? "" : " (will be created)");
}

}  // namespace

// The translation to show the game in: the command line's, the settings file's, or the
// one .po file beside the game; none when the player turned translations off.
static std::filesystem::path TranslationFileFor(const RunOptions& o, const SettingsFile& settings,
                                                const std::filesystem::path& settingsFolder,
                                                const GameLocation& where) {
  if (o.noTranslation) return {};
  if (!o.translation.empty()) return o.translation;
  if (auto v = settings.Get("translation"); v && !v->empty()) {
    const std::filesystem::path p(*v);
    return p.is_relative() ? settingsFolder / p : p;
  }
  std::vector<std::filesystem::path> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(where.folder, ec)) {
    if (entry.is_regular_file(ec) && FoldAsciiCase(entry.path().extension().string()) == ".po")
      found.push_back(entry.path());
  }
  return found.size() == 1 ? found[0] : std::filesystem::path();
}

std::string StartLine(const GameLocation& where, const std::string& caption, const std::filesystem::path& saves,
                      const std::filesystem::path& settings, const std::filesystem::path& log) {
  // What was found: the lone script, the executable, or the configuration that stands
  // for an executable that is not there.
  std::error_code ec;
  std::string game;
  if (!where.loneScript.empty()) {
    game = where.loneScript.string();
  } else if (std::filesystem::is_regular_file(where.executable, ec)) {
    game = where.executable.string();
  } else {
    auto cfg = ConfigurationFileFor(where);
    game = cfg ? cfg->string() + " (no " + where.executable.filename().string() + ")" : where.folder.string();
  }
  return game + " \"" + caption + "\"; saves in " + FolderNamed(saves) + ", settings in " + FolderNamed(settings) +
         ", log " + (log.empty() ? std::string("none") : log.string());
}

namespace {

// One run of a game, from the command line to the exit report, in steps that each do one
// thing. A step that ends the run gives the exit status. The members are declared in the
// order the steps make them and so go in the reverse order: the engine before the
// platform it runs on, the script sources before the engine that may still show a box.
class GameRun {
 public:
  GameRun(const RunOptions& o, const PlatformFactory& realDisplay) : o_(o), realDisplay_(realDisplay) {}
  int Run();

 private:
  using Status = std::optional<int>;  // set: the run ends with it
  Status FindGame();
  Status ReadSettings();
  Status MakePlatform();
  Status ReadConfiguration();
  Status SetUpEngine();
  Status SetUpTextHook();
  void SetUpTranslation();
  void SetUpTextLayout();
  void SetUpTrace();
  Status SetUpSnapshots();
  Status SetUpRecording();
  void ToggleRecord();
  bool Start();
  int ExitReport(bool started);
  int WriteOutputs(int status);
  void Say(const std::string& text) {
    std::fprintf(stderr, "m32vn: %s\n", text.c_str());
    log_.Line("error: " + text);
  }

  const RunOptions& o_;
  const PlatformFactory& realDisplay_;
  std::string why_;
  std::optional<GameLocation> where_;
  bool real_ = false;
  // The log: every real run keeps one; a headless run only where it was told to write.
  PlayerLog log_;
  std::filesystem::path dataFolder_;
  std::filesystem::path settingsPath_;
  std::optional<SettingsFile> settings_;
  std::filesystem::path recordFile_;
  std::filesystem::path recordFolder_;
  bool alwaysRecord_ = false;
  DisplaySettings display_;
  FontFiles fontFiles_;
  std::string soundfont_;
  std::string inputFile_;  // the headless run's timed input: --input's, or the record played back
  std::unique_ptr<Platform> platform_;
  HeadlessPlatform* headless_ = nullptr;
  // A box's log line names the source line of the instruction that showed it, when the
  // script has a line table (the place is known once the engine runs).
  std::function<std::string()> boxPlace_;
  Configuration config_ = Configuration::Defaults();
  std::filesystem::path executable_;
  std::string caption_;
  InstanceLock lock_;
  StartOptions start_;
  std::unique_ptr<Engine> engine_;
  std::unique_ptr<TextHookWriter> textHook_;
  std::unique_ptr<TextStream> stream_;
  std::optional<RunTranslation> translation_;
  std::filesystem::path translationFile_;
  std::optional<ScriptSources> sources_;
  struct ForgetPlace {
    std::function<std::string()>& f;
    ~ForgetPlace() { f = nullptr; }
  } forgetPlace_{boxPlace_};
  std::optional<FitReport> fit_;
  uint64_t gameHash_ = 0;
  std::optional<PlayerSnapshots> player_;
  std::vector<std::string> recordedWords_;
  std::optional<InputRecorder> recorder_;
  uint64_t passesRun_ = 0;  // passes begun, as the input lines count them
  // A record begun during a run replays from its snapshot, put back before its first pass.
  std::vector<uint8_t> replayStart_;
};

int GameRun::Run() {
  for (Status (GameRun::*step)() : {&GameRun::FindGame, &GameRun::ReadSettings, &GameRun::MakePlatform,
                                    &GameRun::ReadConfiguration, &GameRun::SetUpEngine})
    if (Status end = (this->*step)()) return *end;
  const bool started = Start();
  if (started) engine_->Run();
  return WriteOutputs(ExitReport(started));
}

// The game, and its data folder with the log in it.
GameRun::Status GameRun::FindGame() {
  where_ = LocateGame(o_.game.empty() ? std::filesystem::path(M32VN_DEMO_DIR) : std::filesystem::path(o_.game), why_);
  if (!where_) {
    std::fprintf(stderr, "m32vn: %s\n", why_.c_str());
    return 2;
  }
  real_ = !o_.headless && realDisplay_;
  dataFolder_ = DataFolderFor(*where_, o_.dataDir);
  {
    // The data folder lies over the game folder; one that holds it would be written
    // through to the game's own files.
    std::error_code ec;
    const auto data = std::filesystem::weakly_canonical(std::filesystem::absolute(dataFolder_), ec);
    const auto game = std::filesystem::weakly_canonical(where_->folder, ec);
    const auto rel = game.lexically_relative(data);
    if (!ec && !rel.empty() && *rel.begin() != "..") {
      std::fprintf(stderr, "m32vn: the data folder %s holds the game folder; name another with --data-dir\n",
                   data.string().c_str());
      return 2;
    }
  }
  if ((real_ || !o_.dataDir.empty()) && !log_.Open(dataFolder_, why_))
    std::fprintf(stderr, "m32vn: %s\n", why_.c_str());
  return std::nullopt;
}

// The player's settings file with the command line over it: display, fonts, soundfont,
// the record to write; saved back when asked.
GameRun::Status GameRun::ReadSettings() {
  settingsPath_ = SettingsFolderFor(*where_, o_.dataDir) / "settings.txt";
  settings_ = SettingsFile::Load(settingsPath_, why_);
  if (!settings_) {
    Say(why_ + "; the defaults are used");
    settings_ = SettingsFile();
  }
  // "record = always": every run is recorded in the data folder, the last 3 kept.
  recordFile_ = o_.recordFile;
  recordFolder_ = dataFolder_ / "m32vn-records";
  alwaysRecord_ = recordFile_.empty() && settings_->Get("record") == "always";
  if (alwaysRecord_) recordFile_ = NewRecordFile(recordFolder_, "record-");
  display_ = ChooseDisplay(o_, *settings_, [this](const std::string& text) { Say(text); });
  // A record made in the window replays as it went only on the virtual clock; played
  // back in the window, it runs on that clock too.
  display_.virtualClock = o_.virtualClock || !recordFile_.empty() || !o_.replayFile.empty();
  fontFiles_ = ReadFontFiles(*settings_, settingsPath_.parent_path());
  if (!o_.fontGothic.empty()) fontFiles_.gothic = o_.fontGothic;
  if (!o_.fontMincho.empty()) fontFiles_.mincho = o_.fontMincho;
  soundfont_ = ReadSoundfont(*settings_, settingsPath_.parent_path());
  if (!o_.soundfont.empty()) soundfont_ = o_.soundfont;
  if (o_.saveSettings) {
    WriteDisplaySettings(display_, *settings_);
    WriteFontFiles({o_.fontGothic, o_.fontMincho}, *settings_);
    if (!o_.soundfont.empty()) settings_->Set("soundfont", o_.soundfont);
    if (auto err = settings_->Save(settingsPath_); !err.empty()) {
      Say(err);
      return 1;
    }
    std::fprintf(stderr, "m32vn: settings saved in %s\n", settingsPath_.string().c_str());
  }
  return std::nullopt;
}

// The headless backend with its scripted input, or the window.
GameRun::Status GameRun::MakePlatform() {
  // A record played back is the input of a run of the same game files, headless or in
  // the window.
  inputFile_ = o_.inputFile;
  std::vector<TimedInput> replayInput;
  if (!o_.replayFile.empty()) {
    auto text = ReadWholeFile(o_.replayFile);
    auto header = text ? ReadRecordHeader(*text) : std::nullopt;
    if (!header) {
      std::fprintf(stderr, "m32vn: %s is no record of m32vn\n", o_.replayFile.c_str());
      return 2;
    }
    if (auto err = ParseInputScript(*text, replayInput)) {
      std::fprintf(stderr, "m32vn: %s: %s\n", o_.replayFile.c_str(), err->c_str());
      return 2;
    }
    if (real_) display_.replay = std::move(replayInput);
    else inputFile_ = o_.replayFile;
  }
  if (!real_) {
    auto h = std::make_unique<HeadlessPlatform>();
    h->SetMaxTicks(o_.maxTicks);
    h->SetBoxPolicy(o_.boxes);
    if (!inputFile_.empty()) {
      auto text = ReadWholeFile(inputFile_);
      if (!text) {
        std::fprintf(stderr, "m32vn: cannot read input file %s\n", inputFile_.c_str());
        return 2;
      }
      std::vector<TimedInput> input;
      if (auto err = ParseInputScript(*text, input)) {
        std::fprintf(stderr, "m32vn: %s: %s\n", inputFile_.c_str(), err->c_str());
        return 2;
      }
      h->SetInput(std::move(input));
    }
    if (!o_.audioOut.empty() && !h->SetAudioOut(o_.audioOut)) {
      std::fprintf(stderr, "m32vn: cannot write %s\n", o_.audioOut.c_str());
      return 2;
    }
    headless_ = h.get();
    platform_ = std::move(h);
  } else {
    // The window runs on the wall clock; counting its passes is the headless clock's job.
    if (o_.maxTicks != 0) {
      std::fprintf(stderr, "m32vn: --max-ticks needs --headless\n");
      return 2;
    }
    platform_ = realDisplay_(display_);
    if (!platform_) {
      log_.Line("error: no display could be opened");
      return 1;
    }
  }
  platform_->SetMasterVolume(display_.volumePercent);
  platform_->SetBoxWatcher([this](const BoxRequest& box, BoxResult r) {
    const std::string place = boxPlace_ ? boxPlace_() : "";
    log_.Line(BoxEchoLine(box, r) + (place.empty() ? "" : " (at " + place + ")"));
  });
  platform_->SetDiagnosticSink([this](const std::string& line) { log_.Line(line); });
  return std::nullopt;
}

// The game's configuration, the single-instance lock, and what the engine starts with;
// the start line names what was found.
GameRun::Status GameRun::ReadConfiguration() {
  if (!where_->loneScript.empty()) {
    // A lone script runs as the start script of a game whose folder is the script's.
    config_[kCfgStartScript] = Utf8ToCp932(where_->loneScript.filename().string());
    config_[kCfgMutexName].clear();
  } else {
    std::string cfgWarning;
    auto read = ReadGameConfiguration(*where_, why_, &cfgWarning);
    if (!cfgWarning.empty()) std::fprintf(stderr, "m32vn: warning: %s\n", cfgWarning.c_str());
    if (!read) {
      Say(why_);
      // The English reason comes first: before the window exists the box is the
      // system's own, which may have no Japanese font; the engine's words follow.
      platform_->ShowMessageBox(
          {"m32vn", Utf8ToCp932(why_) + "\n" + Sjis("初期化に失敗しました(InitPre)"), BoxButtons::Ok, true});
      return 1;
    }
    config_ = *read;
    executable_ = where_->executable;
  }
  caption_ = Cp932ToUtf8(config_[kCfgCaption]);
  // One running copy per game; a second one says so and ends.
  switch (lock_.Acquire(config_[kCfgMutexName])) {
    case InstanceLock::Result::Acquired: break;
    case InstanceLock::Result::HeldElsewhere:
      std::fprintf(stderr, "m32vn: %s is already running\n", caption_.c_str());
      return 0;
    case InstanceLock::Result::Failed:
      std::fprintf(stderr, "m32vn: cannot take the single-instance lock in %s\n",
                   InstanceLock::DefaultFolder().string().c_str());
      return 0;
  }

  start_.gameFolder = where_->folder;
  start_.executable = executable_;
  // The game folder is never written: what the game writes goes to its data folder,
  // laid over the game folder.
  start_.writableRoot = std::filesystem::absolute(dataFolder_);
  start_.writableRootNamedByPlayer = !o_.dataDir.empty();
  start_.engineFiles = PlayerLog::FilesIn(dataFolder_);
  start_.registryFile = RegistryFileFor(*where_, o_.dataDir);
  start_.settingsFile = settingsPath_;
  if (!o_.discDir.empty()) start_.discFolder = std::filesystem::absolute(o_.discDir);
  if (!o_.cdDir.empty()) start_.cdFolder = std::filesystem::absolute(o_.cdDir);
  start_.soundfont = soundfont_;
  const std::string line = StartLine(*where_, caption_, start_.writableRoot, settingsPath_.parent_path(),
                                     log_.open() ? log_.path() : std::filesystem::path());
  if (real_ || o_.verbose) std::fprintf(stderr, "m32vn: %s\n", line.c_str());
  log_.Line(std::string("m32vn ") + M32VN_VERSION + ": " + line);
  if (o_.verbose) {
    auto cfg = ConfigurationFileFor(*where_);
    std::fprintf(stderr,
                 "m32vn:   configuration from %s; screen %dx%d; start script %s; archive mode \"%s\"\n"
                 "m32vn:   registry %s; settings file %s; log %s\n"
                 "m32vn:   display: %s, %s, scale %d%%, filter %s\n",
                 !where_->loneScript.empty() ? "the defaults"
                 : cfg                       ? cfg->string().c_str()
                                             : "the string table",
                 config_.Number(kCfgScreenWidth), config_.Number(kCfgScreenHeight),
                 Cp932ToUtf8(config_[kCfgStartScript]).c_str(), Cp932ToUtf8(config_[kCfgArchiveMode]).c_str(),
                 start_.registryFile.string().c_str(), settingsPath_.string().c_str(),
                 log_.open() ? log_.path().string().c_str() : "none", real_ ? "real" : "headless",
                 display_.fullscreen ? "full screen" : "windowed", display_.scalePercent,
                 ScaleFilterName(display_.filter));
  }
  return std::nullopt;
}

// The engine, with what the player asked for around it.
GameRun::Status GameRun::SetUpEngine() {
  engine_ = AssembleEngine(*platform_, config_);
  Engine& engine = *engine_;
  // The single-instance lock is the mutex the engine holds until a script takes another.
  engine.system().heldLock = &lock_;
  if (o_.noDirectSound) engine.sound().Disable();
  // The player features' settings, and the record of read text in the data folder (kept,
  // like the log, by real runs and by headless runs given a data folder).
  for (const std::string& fault :
       ReadPlayerSettings([&](std::string_view key) { return settings_->Get(key); }, engine.features().settings))
    Say("settings file: " + fault + "; the default is used");
  if (real_ || !o_.dataDir.empty()) {
    start_.readTextFile = dataFolder_ / "read-text.txt";
    start_.engineFiles.push_back(start_.readTextFile);  // the engine's, never the game's
  }
  engine.memory.limitBytes = o_.memoryLimitMb << 20;
  // The fonts open on first use, so the player's files are in place before any text.
  engine.text().fontOptions.gothicFile = fontFiles_.gothic;
  engine.text().fontOptions.minchoFile = fontFiles_.mincho;
  engine.text().fontOptions.warn = [this](std::string_view line) {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    log_.Line(std::string(line));
  };
  if (Status end = SetUpTextHook()) return end;
  SetUpTranslation();
  SetUpTextLayout();
  SetUpTrace();
  if (Status end = SetUpSnapshots()) return end;
  return SetUpRecording();
}

// The text hook is on from the start when asked for; the player can switch it on (to
// standard output, when no file was named) and off in the engine menu.
GameRun::Status GameRun::SetUpTextHook() {
  Engine& engine = *engine_;
  const bool toSocket = o_.textHook.starts_with("unix:");
  textHook_ = std::make_unique<TextHookWriter>(o_.textHook.empty() || toSocket ? "-" : o_.textHook, *platform_);
  if (!textHook_->ok()) {
    Say("cannot write the text hook to " + o_.textHook);
    return 1;
  }
  platform_->SetTextHookOn(!o_.textHook.empty() && !toSocket);
  engine.text().sink = textHook_.get();
  // The JSON stream and the speech wrap the plain hook, which the menu still switches.
  if (toSocket || o_.speak) {
    stream_ = std::make_unique<TextStream>(textHook_.get());
    if (toSocket && !stream_->Connect(o_.textHook.substr(5), why_)) Say("text stream: " + why_);
    if (o_.speak) {
      auto speaker = std::make_unique<Speaker>();
      if (!speaker->ok()) log_.Line("speech-dispatcher is not available; pages are not read aloud");
      else stream_->Speak(std::move(speaker));
    }
    engine.text().sink = stream_.get();
    engine.sound().watcher = stream_.get();
  }
  return std::nullopt;
}

// The translation applied as the game runs, the script sources that name a box's place,
// and the report of messages the translation made longer.
void GameRun::SetUpTranslation() {
  Engine& engine = *engine_;
  translationFile_ = TranslationFileFor(o_, *settings_, settingsPath_.parent_path(), *where_);
  if (!translationFile_.empty()) {
    translation_ = RunTranslation::Load(translationFile_, why_);
    if (!translation_) {
      Say(why_ + "; the game's own texts are shown");
    } else {
      translation_->log = [this](const std::string& line) {
        if (o_.verbose) std::fprintf(stderr, "m32vn: %s\n", line.c_str());
        log_.Line(line);
      };
      log_.Line("translation: " + translationFile_.string());
      engine.m.textOperands = &*translation_;
    }
  }
  sources_.emplace(where_->folder, translation_ ? &*translation_ : nullptr);
  engine.m.imageObserver = &*sources_;
  boxPlace_ = [this] { return sources_->Where(engine_->m.base(), engine_->m.instructionStart); };
  // Every run with a translation reports the messages it made longer.
  if (translation_) {
    fit_.emplace(*translation_, [this](const std::string& line) { log_.Line(line); });
    engine.text().fit = &*fit_;
  }
}

// Word wrap and a half-width face: the translation's header asks for them, or the
// player's settings file (keys "wrap = words" and "half-width-font = NAME or FILE").
void GameRun::SetUpTextLayout() {
  Engine& engine = *engine_;
  auto setting = [&](const char* key) { return settings_->Get(key).value_or(""); };
  std::string wrap = translation_ ? translation_->Header("X-M32VN-Wrap") : "";
  std::string face = translation_ ? translation_->Header("X-M32VN-Font") : "";
  std::filesystem::path faceFolder = translationFile_.parent_path();
  if (wrap.empty()) wrap = setting("wrap");
  if (face.empty()) {
    face = setting("half-width-font");
    faceFolder = settingsPath_.parent_path();
  }
  engine.text().message.wordWrap = FoldAsciiCase(wrap) == "words";
  if (!face.empty()) {
    std::error_code ec;
    const std::filesystem::path beside = faceFolder / face;
    engine.text().fontOptions.halfWidthFace =
        std::filesystem::path(face).is_relative() && std::filesystem::is_regular_file(beside, ec) ? beside.string()
                                                                                                  : face;
  }
}

// An error box's whole story: on the terminal of a real run (headless stderr stays the
// transcript of boxes unless --verbose), and in the log always. With a line table beside
// the script, the line names the source line too. --trace: every instruction on stderr.
void GameRun::SetUpTrace() {
  Engine& engine = *engine_;
  engine.trace.errors = [this, loud = real_ || o_.verbose](const std::string& detail) {
    const std::string place = boxPlace_ ? boxPlace_() : "";
    const std::string line = place.empty() ? detail : detail + " (" + place + ")";
    if (loud) std::fprintf(stderr, "m32vn: %s\n", line.c_str());
    log_.Line(line);
  };
  if (o_.trace) {
    engine.trace.enabled = true;
    engine.trace.write = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
  }
}

// The player's snapshots: quick slots and rollback, beside the game's data. A record
// played back must be of these game files.
GameRun::Status GameRun::SetUpSnapshots() {
  PlayerKeys keys;
  if (auto err = ReadPlayerKeys(*settings_, keys)) Say(*err + "; the default keys are used");
  const std::filesystem::path snapshotFolder = start_.writableRoot / "m32vn-snapshots";
  gameHash_ = GameHashOf(*where_, config_);
  player_.emplace(*engine_, snapshotFolder, gameHash_, keys);
  player_->say = [this](const std::string& line) {
    std::fprintf(stderr, "m32vn: %s\n", line.c_str());
    log_.Line(line);
  };
  if (!o_.replayFile.empty()) {
    const auto header = ReadRecordHeader(*ReadWholeFile(o_.replayFile));
    if (header->gameHash && *header->gameHash != gameHash_) {
      char text[160];
      std::snprintf(text, sizeof text, "%s was recorded with other game files (game %016llx, these are %016llx)",
                    o_.replayFile.c_str(), static_cast<unsigned long long>(*header->gameHash),
                    static_cast<unsigned long long>(gameHash_));
      Say(text);
      return 2;
    }
  }
  return std::nullopt;
}

// The record of the player's input (from the start, or begun from the engine menu), the
// player's input and the passes as the player features and the record see them.
GameRun::Status GameRun::SetUpRecording() {
  Engine& engine = *engine_;
  // The record leaves out the words that name it.
  for (size_t i = 0; i < o_.words.size(); ++i) {
    if (o_.words[i] == "--record") ++i;
    else if (!o_.words[i].starts_with("--record=")) recordedWords_.push_back(o_.words[i]);
  }
  if (!recordFile_.empty()) recorder_.emplace(recordFile_, recordedWords_, gameHash_);
  platform_->SetRecordingOn(recorder_.has_value());
  platform_->SetFlushWatcher([this](const InputEvent& ev, uint64_t pass) {
    if (recorder_) recorder_->NoteDropped(ev, pass);
  });
  platform_->SetDialogWatcher([this](const DialogRequest& d, BoxResult r) {
    if (recorder_ && d.hasField() && r == BoxResult::Ok) recorder_->NoteTyped(d.text);
  });
  platform_->SetAnswerWatcher([this](BoxResult r) {
    if (recorder_) recorder_->NoteAnswer(r);
  });
  engine.playerInput = [this](const InputEvent& ev) {
    if (ev.kind == InputKind::Player && ev.code == static_cast<int>(PlayerCommand::Record)) {
      ToggleRecord();
      return true;
    }
    if (recorder_) recorder_->Note(ev);
    return player_->HandleInput(ev);
  };
  if (!o_.replayFile.empty()) {
    const std::string name = ReadRecordHeader(*ReadWholeFile(o_.replayFile))->snapshot;
    if (!name.empty()) {
      const std::filesystem::path snap =
          std::filesystem::path(o_.replayFile).parent_path() / std::filesystem::path(name).filename();
      auto bytes = ReadWholeFile(snap.string());
      if (!bytes || bytes->empty()) {
        Say("the record starts from " + snap.string() + ", which cannot be read");
        return 2;
      }
      replayStart_.assign(bytes->begin(), bytes->end());
    }
  }
  // Scrolling the backlog up past its oldest page steps back a page, where rollback is.
  engine.features().onPastTop = [this] {
    if (!player_->rollbackOn) return;
    engine_->features().CloseBacklog();
    player_->HandleInput({InputKind::Player, static_cast<int>(PlayerCommand::StepBack), -1});
  };
  engine.betweenPasses = [this] {
    ++passesRun_;
    if (!replayStart_.empty()) {
      if (std::string why = player_->Load(replayStart_); !why.empty()) Say(why);
      replayStart_.clear();
    }
    if (recorder_) recorder_->Pass();
    player_->BetweenPasses();
  };
  return std::nullopt;
}

// The engine menu's Record: a record begun now starts from a snapshot of the engine
// beside it (a replay puts the engine back to it first); picked again, it is written.
void GameRun::ToggleRecord() {
  if (recorder_) {
    std::string why = recorder_->Save();
    player_->say(why.empty() ? "the input is recorded in " + recorder_->file().string() : why);
    recorder_.reset();
  } else {
    std::filesystem::path file = NewRecordFile(recordFolder_, "take-");
    std::filesystem::path snap = file;
    snap.replace_extension(".snap");
    if (std::string why = WriteFileAtomically(snap, SnapshotOf(*engine_, gameHash_)); !why.empty()) {
      player_->say(why);
      return;
    }
    recorder_.emplace(file, recordedWords_, gameHash_);
    recorder_->StartsFrom(snap.filename().string(), passesRun_ - 1);
    player_->say("recording the input to " + file.string());
  }
  platform_->SetRecordingOn(recorder_.has_value());
}

bool GameRun::Start() {
  Engine& engine = *engine_;
  const bool started = StartEngine(engine, std::move(start_));
  if (real_) player_->PublishSlots();
  // Scripts can neither write nor replace the quick slots.
  for (int n = 0; n < PlayerSnapshots::kQuickSlots; ++n) engine.files().reservedFiles.push_back(player_->SlotFile(n));
  if (started && o_.verbose) {
    const Media& media = engine.media();
    if (media.cdTrackFiles().empty()) std::fprintf(stderr, "m32vn:   CD: no track files\n");
    else
      std::fprintf(stderr, "m32vn:   CD: %zu track files in %s, drive %c:\n", media.cdTrackFiles().size(),
                   media.cdTrackFiles().begin()->second.parent_path().string().c_str(), media.virtualCdLetter());
    std::fprintf(stderr, "m32vn:   MIDI soundfont %s\n", media.soundfont.string().c_str());
  }
  return started;
}

// How the run ended, in the log and on stderr: the fit report, the record (with where it
// stopped), the undefined instructions met, the cells outside the array.
int GameRun::ExitReport(bool started) {
  Engine& engine = *engine_;
  int status = !started || engine.stoppedByError() ? 1 : 0;
  if (fit_ && !o_.fitReport.empty()) {
    const std::string text = fit_->Text();
    if (auto err = WriteFileAtomically(o_.fitReport, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
        !err.empty()) {
      Say(err);
      status = 1;
    }
  }
  if (!started) log_.Line("error: the game could not start");
  else if (engine.stoppedByError()) log_.Line("error: the game was stopped by an error");
  if (recorder_) {
    if (std::string why = recorder_->Save(); !why.empty()) Say(why);
    if (alwaysRecord_) KeepNewestRecords(recordFolder_, 3);
    if (started && engine.stoppedByError()) {
      // A bug report is this log and the record: where it stopped, and how it got there.
      char text[512];
      std::snprintf(
          text, sizeof text,
          "stopped in %s, level %d, at the instruction at 0x%08X (opcode 0x%03X); the input is recorded in %s",
          Cp932ToUtf8(engine.m.scriptFileName).c_str(), engine.m.currentLevel, engine.m.instructionStart,
          engine.m.currentOpcode, recorder_->file().string().c_str());
      std::fprintf(stderr, "m32vn: %s\n", text);
      log_.Line(text);
    }
  }
  if (!engine.undefinedOpcodes.empty()) {
    const std::string list = UndefinedList(engine.opcodes(), engine.undefinedOpcodes);
    std::fprintf(stderr, "m32vn: undefined or not yet built instructions met: %s\n", list.c_str());
    log_.Line("undefined or not yet built instructions met: " + list);
  }
  if (engine.m.vars.outOfRangeCount() != 0) {
    const std::string text =
        std::to_string(engine.m.vars.outOfRangeCount()) + " accesses to cells outside the variable array were ignored";
    std::fprintf(stderr, "m32vn: %s\n", text.c_str());
    log_.Line(text);
  }
  return status;
}

// --dump-vars and --screenshot; a file that cannot be written makes the status 1.
int GameRun::WriteOutputs(int status) {
  Engine& engine = *engine_;
  if (!o_.dumpVars.empty()) {
    // Little-endian cells, written from the array itself: it may hold up to 2^31 - 1 of them.
    const auto& v = engine.m.vars;
    std::vector<uint8_t> swapped;
    std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(v.data()), v.byteSize());
    if constexpr (std::endian::native != std::endian::little) {
      swapped.resize(v.byteSize());
      for (int64_t i = 0; i < v.size(); ++i)
        for (int k = 0; k < 4; ++k) swapped[static_cast<size_t>(i) * 4 + k] = v.GetByte(i * 4 + k);
      bytes = swapped;
    }
    if (auto err = WriteFileAtomically(o_.dumpVars, bytes); !err.empty()) {
      Say(err);
      status = 1;
    }
  }
  if (!o_.screenshot.empty()) {
    std::string err;
    if (headless_ == nullptr) {
      // The real display keeps its own copy; the screenshot comes from the surface.
      HeadlessPlatform shot;
      Frame f = ComposeScreen(engine, true);
      shot.OpenMainWindow("", f.width, f.height);
      if (f.width > 0) shot.Present(f);
      err = WriteScreenshot(o_.screenshot, shot.frameWidth(), shot.frameHeight(), shot.frameRgb());
    } else {
      PresentScreen(engine);
      err = WriteScreenshot(o_.screenshot, headless_->frameWidth(), headless_->frameHeight(), headless_->frameRgb());
    }
    if (!err.empty()) {
      Say(err);
      status = 1;
    }
  }
  return status;
}

}  // namespace

int RunGame(const RunOptions& o, const PlatformFactory& realDisplay) { return GameRun(o, realDisplay).Run(); }

// Parsing comes before help and version are looked at, so a bad argument ends with status 2 even
// beside --help. With both --help and --version given, only the help is printed.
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
