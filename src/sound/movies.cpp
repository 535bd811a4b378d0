#include "sound/movies.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/media_audio.h"
#include "formats/media_error.h"
#include "formats/movie_decoder.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/machine.h"
#include "machine/text_expand.h"
#include "sound/sound.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

// A loose file read through one descriptor that every reader of it shares (pread keeps
// no position, so the pictures, the sound and its worker never disturb each other).
class SharedFdSource final : public ByteSource {
 public:
  SharedFdSource(std::shared_ptr<UniqueFd> fd, uint64_t size) : fd_(std::move(fd)), size_(size) {}
  uint64_t Size() const override { return size_; }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> dest) override {
    if (offset >= size_) return 0;
    dest = dest.first(static_cast<size_t>(std::min<uint64_t>(dest.size(), size_ - offset)));
    size_t done = 0;
    while (done < dest.size()) {
      const int64_t n = ReadSomeAt(fd_->get(), offset + done, dest.subspan(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  std::shared_ptr<UniqueFd> fd_;
  uint64_t size_;
};

// An archive member through a handle of its own.
class MemberBytes final : public ByteSource {
 public:
  explicit MemberBytes(MemberReader r) : r_(std::move(r)) {}
  uint64_t Size() const override { return r_.size(); }
  size_t ReadAt(uint64_t offset, std::span<uint8_t> dest) override {
    if (!r_.Seek(std::min(offset, r_.size()))) return 0;
    size_t done = 0;
    while (done < dest.size()) {
      const int64_t n = r_.Read(dest.subspan(done));
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    return done;
  }

 private:
  MemberReader r_;
};

// A movie's sound for the stream worker.
class SoundProducer final : public PcmSource {
 public:
  explicit SoundProducer(std::unique_ptr<AudioStream> s) : s_(std::move(s)) {}
  uint32_t rate() const override { return static_cast<uint32_t>(s_->rate()); }
  uint16_t channels() const override { return 2; }
  size_t Read(int16_t* dest, size_t frames) override { return s_->Read({dest, frames * 2}); }
  bool Rewind() override { return false; }

 private:
  std::unique_ptr<AudioStream> s_;
};

// What the mixer takes of the sound, counted: the sound's clock.
class CountedPcm final : public PcmSource {
 public:
  explicit CountedPcm(std::shared_ptr<PcmSource> s) : s_(std::move(s)) {}
  uint32_t rate() const override { return s_->rate(); }
  uint16_t channels() const override { return s_->channels(); }
  size_t Read(int16_t* dest, size_t frames) override {
    const size_t n = s_->Read(dest, frames);
    frames_.fetch_add(n);
    if (n < frames) ended_.store(true);
    return n;
  }
  bool Rewind() override { return false; }
  uint64_t frames() const { return frames_.load(); }
  bool ended() const { return ended_.load(); }

 private:
  std::shared_ptr<PcmSource> s_;
  std::atomic<uint64_t> frames_{0};
  std::atomic<bool> ended_{false};
};

// A clock that lags the engine's by more than this is not followed (a device that stopped
// pulling must not hold the movie, and the wait on it, for ever).
constexpr int64_t kMaxSoundLagUs = 1'000'000;
// The most the engine's clock carries the picture past the sound's last block.
constexpr int64_t kMaxBlockUs = 100'000;
// Frames a pass may decode to catch up, and passes one timer pass may finish.
constexpr int kCatchUpFrames = 8;
constexpr int kPassesPerTick = 16;

}  // namespace

struct Movies::Play {
  std::unique_ptr<MovieDecoder> movie;
  SourceOpener open;
  std::string name;  // as the script gave it, to find the file again
  RepeatCount repeat{1};
  int slot = -1;
  Rect rect;
  bool fullScreen = false;
  Surface* picture = nullptr;
  uint32_t startMs = 0;
  int64_t passStartUs = 0;  // engine-clock time, from the start, at which this pass began
  bool playing = true;
  int passes = 0;
  // The sound of this pass.
  Mixer* mixer = nullptr;
  bool realTime = false;
  bool noSound = false;  // the file has none: not looked for again
  Mixer::VoiceId voice = 0;
  std::shared_ptr<CountedPcm> sound;
  uint64_t soundFrom = 0;               // the frame of the pass the sound started at
  uint64_t countedFrom = 0;             // the frames of it read before `sound` counted them
  int64_t soundUs = -1, soundAtUs = 0;  // the last time the sound gave, and when
  int64_t blockUs = -1, blockAtUs = 0;  // where the device's last block of sound began, and when
};

Movies::Movies(Engine& e, Sound& sound) : Subsystem(e), sound_(sound) {}

// The shut-down has stopped both movies; what is left here holds no voice or overlay
// that outlives its owner.
Movies::~Movies() = default;

std::optional<FoundMovie> Movies::Find(const std::string& name) {
  FileLayer& files = engine().files();
  auto loose = [](UniqueFd fd, const fs::path& path) -> std::optional<FoundMovie> {
    auto size = FileLength(fd.get());
    if (!size) return std::nullopt;
    auto shared = std::make_shared<UniqueFd>(std::move(fd));
    const uint64_t bytes = *size;
    return FoundMovie{
        [shared, bytes]() -> std::unique_ptr<ByteSource> { return std::make_unique<SharedFdSource>(shared, bytes); },
        path.string()};
  };
  fs::path path;
  if (name.find('\\') == std::string::npos) {
    for (const fs::path* folder : {&files.installFolder, &files.programFolder})
      if (!folder->empty())
        if (UniqueFd fd = files.OpenLooseIn(*folder, name, &path)) return loose(std::move(fd), path);
  }
  if (UniqueFd fd = files.OpenLooseIn({}, name, &path)) return loose(std::move(fd), path);
  if (!files.slots().Exists(name)) return std::nullopt;
  PkvSlots& slots = files.slots();
  return FoundMovie{[&slots, name]() -> std::unique_ptr<ByteSource> {
                      auto r = slots.OpenMember(name);
                      if (!r) return nullptr;
                      return std::make_unique<MemberBytes>(std::move(*r));
                    },
                    "archive member " + Cp932ToUtf8(name)};
}

bool Movies::playing(int which) const {
  const auto& p = plays_[static_cast<size_t>(which)];
  return p != nullptr && p->playing;
}

int Movies::passes(int which) const {
  const auto& p = plays_[static_cast<size_t>(which)];
  return p ? p->passes : 0;
}

int64_t Movies::frameUs(int which) const {
  const auto& p = plays_[static_cast<size_t>(which)];
  return p ? p->movie->frameUs() : -1;
}

void Movies::StartSound(Play& p, int64_t offsetUs) {
  if (p.mixer == nullptr) return;
  StartSoundAt(p, offsetUs > 0 ? static_cast<uint64_t>(offsetUs) * p.mixer->rate() / 1'000'000 : 0);
}

void Movies::StartSoundAt(Play& p, uint64_t frame, const Mixer::Progress* at) {
  if (p.mixer == nullptr || p.noSound) return;
  auto s = AudioStream::Open(p.open(), static_cast<int>(p.mixer->rate()));
  if (!s) {
    p.noSound = true;
    return;
  }
  if (frame > 0) (*s)->SeekFrame(static_cast<int64_t>(frame));
  p.soundFrom = frame;
  p.countedFrom = 0;
  auto producer = std::make_unique<SoundProducer>(std::move(*s));
  const auto counted = [&p](std::unique_ptr<PcmSource> source) {
    const size_t ring = p.mixer->rate() / 2;
    p.sound = std::make_shared<CountedPcm>(std::make_shared<StreamPcm>(std::move(source), ring, false, !p.realTime));
    return std::shared_ptr<PcmSource>(p.sound);
  };
  if (at == nullptr) {
    p.voice = p.mixer->Start(counted(std::move(producer)), Bus::kMovie, false, kUnityGain);
  } else {
    // Read again from where the voice began, in the chunks the voice read it in, up to
    // where it had got, so the samples after it are the ones it would have mixed next.
    PcmSource& decoder = *producer;
    p.voice = p.mixer->Resume(std::make_shared<PcmReader>(decoder), Bus::kMovie, false, kUnityGain, *at,
                              [&] { return counted(std::move(producer)); });
    p.countedFrom = at->fed;
  }
  if (p.voice == 0) p.sound.reset();
  p.soundUs = p.blockUs = -1;
}

void Movies::StopSound(Play& p) {
  if (p.mixer != nullptr && p.voice != 0) p.mixer->Stop(p.voice);
  p.voice = 0;
  p.sound.reset();
}

int32_t Movies::Start(int which, const std::string& name, const FoundMovie& found, int32_t slot, Rect rect,
                      bool fullScreen, int32_t repeat, int32_t* code) {
  Stop(which);
  int32_t why = kMediaOk;
  auto opened = MovieDecoder::Open(found.open, 0, &why);
  if (!opened) {
    Warn(found.where, opened.error());
    return *code = why;
  }
  auto p = std::make_unique<Play>();
  p->movie = std::move(*opened);
  p->open = found.open;
  p->name = name;
  p->repeat = RepeatCount(repeat);
  // A file that opens but whose first picture does not decode is no movie to play.
  p->movie->Advance(0, kCatchUpFrames);
  if (!p->movie->anyFrame()) {
    Warn(found.where, "its first picture cannot be decoded");
    return *code = kMediaDecodeFailed;
  }

  const int mw = p->movie->info().width, mh = p->movie->info().height;
  int sw = 0, sh = 0;
  const bool hasSlot = screen->SlotSize(slot, sw, sh);
  int pw = mw, ph = mh;
  if (fullScreen) {
    // Drawn at the size it will show at on the main window, its proportions kept.
    int W = 0, H = 0;
    if (screen->SlotSize(0, W, H) && W > 0 && H > 0) {
      if (int64_t{mw} * H > int64_t{mh} * W) pw = W, ph = static_cast<int>(std::max<int64_t>(1, int64_t{mh} * W / mw));
      else ph = H, pw = static_cast<int>(std::max<int64_t>(1, int64_t{mw} * H / mh));
    }
    rect = {0, 0, pw, ph};
  } else {
    if (rect.w <= 0 || rect.h <= 0) rect = {0, 0, mw, mh};
    // A rectangle far larger than the movie and its window is drawn at the movie's own
    // size and stretched when shown, so a script's numbers cannot demand the memory.
    const int64_t room = 4 * std::max<int64_t>(int64_t{mw} * mh, hasSlot ? int64_t{sw} * sh : 0);
    if (rect.w <= kMaxSurfaceSide && rect.h <= kMaxSurfaceSide && int64_t{rect.w} * rect.h <= room)
      pw = rect.w, ph = rect.h;
  }
  p->slot = slot;
  p->rect = rect;
  p->fullScreen = fullScreen;
  p->picture = screen->PlaceOverlay(which, slot, rect, fullScreen, pw, ph);
  p->mixer = sound_.EnsureMixer();
  p->realTime = p->mixer != nullptr && sound_.realTime();
  p->startMs = engine().platform().NowMs();
  plays_[static_cast<size_t>(which)] = std::move(p);
  StartSound(*plays_[static_cast<size_t>(which)], 0);
  Draw(which);
  SetIdleHook(true);
  return *code = kMediaOk;
}

std::optional<Movies::Kept> Movies::Keep(int which) const {
  const Play* p = plays_[static_cast<size_t>(which)].get();
  if (p == nullptr || !p->playing) return std::nullopt;
  Kept k;
  k.name = p->name;
  k.slot = p->slot;
  k.rect = p->rect;
  k.fullScreen = p->fullScreen;
  if (p->picture != nullptr) k.pictureWidth = p->picture->width(), k.pictureHeight = p->picture->height();
  k.repeatLeft = p->repeat.left();
  k.passes = p->passes;
  k.startMs = p->startMs;
  k.passStartUs = p->passStartUs;
  k.frameUs = p->movie->frameUs();
  k.decoded = p->movie->decodedFrames();
  k.noSound = p->noSound;
  std::optional<Mixer::Progress> at;
  if (p->mixer != nullptr && p->voice != 0) at = p->mixer->ProgressOf(p->voice);
  k.sounding = at.has_value();
  k.soundFrom = p->soundFrom;
  if (at) k.soundAt = *at;
  k.soundUs = p->soundUs, k.soundAtUs = p->soundAtUs, k.blockUs = p->blockUs, k.blockAtUs = p->blockAtUs;
  return k;
}

bool Movies::Resume(int which, const Kept& k) {
  Stop(which);
  // The graphics' restored overlay goes; it is placed again only for a movie that plays.
  screen->RemoveOverlay(which);
  auto found = Find(k.name);
  if (!found) {
    Warn(Cp932ToUtf8(k.name), "it is not in the game's folders any more");
    return false;
  }
  auto opened = MovieDecoder::Open(found->open, 0);
  if (!opened || !(*opened)->ResumeAt(k.frameUs, k.decoded)) {
    Warn(found->where, "it cannot be played again from where it was");
    return false;
  }
  auto p = std::make_unique<Play>();
  p->movie = std::move(*opened);
  p->open = found->open;
  p->name = k.name;
  p->repeat = RepeatCount(k.repeatLeft);
  p->slot = k.slot;
  p->rect = k.rect;
  p->fullScreen = k.fullScreen;
  p->passes = k.passes;
  p->startMs = k.startMs;
  p->passStartUs = k.passStartUs;
  p->noSound = k.noSound;
  // The overlay is this movie's: placed again, so the picture is drawn where it was.
  if (k.pictureWidth > 0 && k.pictureHeight > 0)
    p->picture = screen->PlaceOverlay(which, k.slot, k.rect, k.fullScreen, k.pictureWidth, k.pictureHeight);
  p->mixer = sound_.EnsureMixer();
  p->realTime = p->mixer != nullptr && sound_.realTime();
  Play& play = *(plays_[static_cast<size_t>(which)] = std::move(p));
  if (k.sounding) StartSoundAt(play, k.soundFrom, &k.soundAt);
  play.soundUs = k.soundUs, play.soundAtUs = k.soundAtUs, play.blockUs = k.blockUs, play.blockAtUs = k.blockAtUs;
  Draw(which);
  SetIdleHook(true);
  return true;
}

void Movies::Stop(int which) {
  auto& p = plays_[static_cast<size_t>(which)];
  if (!p) return;
  StopSound(*p);
  if (p->picture != nullptr) screen->RemoveOverlay(which);
  p.reset();
}

void Movies::Draw(int which) {
  Play& p = *plays_[static_cast<size_t>(which)];
  if (p.picture == nullptr) return;
  if (p.movie->Draw(*p.picture)) screen->OverlayChanged(which);
}

bool Movies::Update(int which) {
  Play* p = plays_[static_cast<size_t>(which)].get();
  if (p == nullptr || !p->playing) return false;
  const int64_t elapsed = int64_t{static_cast<uint32_t>(engine().platform().NowMs() - p->startMs)} * 1000;
  bool changed = false;
  for (int n = 0; n < kPassesPerTick; ++n) {
    int64_t passUs = elapsed - p->passStartUs;
    // On a real device the picture follows the sound the player hears.
    const bool soundClock = p->realTime && p->sound != nullptr;
    if (soundClock) {
      if (!p->sound->ended()) {
        // The device takes the sound a block at a time; between blocks the engine's clock
        // moves the picture on from the last one, so frames keep an even pace.
        const uint64_t frames = p->soundFrom + p->countedFrom + p->sound->frames();
        const int64_t heard = static_cast<int64_t>(frames * 1'000'000 / p->mixer->rate());
        if (heard != p->blockUs) p->blockUs = heard, p->blockAtUs = elapsed;
        const int64_t smooth = heard + std::min(elapsed - p->blockAtUs, kMaxBlockUs);
        passUs = std::max(smooth, passUs - kMaxSoundLagUs);
        p->soundUs = passUs;
        p->soundAtUs = elapsed;
      } else if (p->soundUs >= 0) {
        passUs = p->soundUs + (elapsed - p->soundAtUs);
      }
    }
    changed = p->movie->Advance(passUs, kCatchUpFrames) || changed;
    if (!p->movie->EndedAt(passUs)) break;
    ++p->passes;
    const bool again = p->movie->anyFrame() && !p->movie->failed() && p->repeat.NextPass();
    StopSound(*p);
    const int64_t passEndUs = p->movie->endUs();
    if (!again || !p->movie->Rewind()) {
      p->playing = false;
      break;
    }
    // The next pass starts where this one ended; on the sound's clock, now.
    p->passStartUs = soundClock ? elapsed : p->passStartUs + passEndUs;
    StartSound(*p, elapsed - p->passStartUs);
  }
  if (!p->playing) {
    // The end of the last pass closes the movie, as a stop does.
    if (which == kGraph) StopGraph();
    else Stop(which);
    return true;
  }
  if (changed) Draw(which);
  return changed;
}

void Movies::Interim() {
  bool drawn = Update(kVideo);
  drawn = Update(kGraph) || drawn;
  if (drawn) screen->Present();
}

// A platform with a real clock calls the hook between timer passes, so a movie of more
// frames a second than the timer gives shows all of them. It is dropped on the pass after
// the last movie ends, never from inside itself.
void Movies::SetIdleHook(bool on) {
  if (on == idleHook_) return;
  idleHook_ = on;
  if (on) engine().platform().SetIdleHook([this] { Interim(); }, 8);
  else engine().platform().SetIdleHook({}, 0);
}

void Movies::OnTick(TickStep step) {
  if (step != TickStep::Movies) return;
  Update(kVideo);
  Update(kGraph);
  SetIdleHook(playing(kVideo) || playing(kGraph));
}

void Movies::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::Movie) {
    SetIdleHook(false);
    Stop(kVideo);
    if (graphState_ != GraphState::kNotInitialised) ExitGraphPlayer();
  }
}

void Movies::PollWait(int32_t mode, WaitPass& pass) {
  if (!pass.Service()) return;
  Engine& e = engine();
  const int which = mode == wait::kVideoOrClick || mode == wait::kVideo ? kVideo : kGraph;
  const bool clicks = mode == wait::kVideoOrClick || mode == wait::kMovieOrClick;
  Platform& pl = e.platform();
  const bool held = clicks && input->ActiveFlag() == 1 &&
                    (pl.IsKeyDown(vk::kLButton) || pl.IsKeyDown(vk::kRButton) || pl.IsKeyDown(vk::kMButton));
  // The movie test first, the click skip second; when both happen on one pass the wait
  // ends once, and a button still held turns it into the release wait, so that its
  // release does not also end the next wait.
  if (playing(which) && !held) return;
  if (!e.PopWaitMode() || !held) return;
  e.m.releaseBits = 0;
  e.PushWaitMode(wait::kReleaseService);
}

void Movies::Warn(const std::string& where, const std::string& why) {
  if (!warned_.insert(where).second) return;
  std::fprintf(stderr, "m32vn: warning: the movie %s cannot be played: %s\n", where.c_str(), why.c_str());
}

int32_t Movies::PlayVideo(const std::string& name, bool test, int32_t slot, Rect rect, int32_t windowMode,
                          int32_t repeat) {
  auto found = Find(name);
  if (!found) {
    if (!test) Warn(Cp932ToUtf8(name), "it is not in the game's folders");
    return -1;
  }
  int32_t code = kMediaOk;
  if (test) {
    MovieDecoder::Open(found->open, 0, &code);
    return code;
  }
  Start(kVideo, name, *found, slot, rect, windowMode == 1, repeat, &code);
  return code;
}

int32_t Movies::InitGraphPlayer() {
  if (graphState_ == GraphState::kDisabled) return -1;
  if (graphState_ == GraphState::kInitialised) return 1;
  graphState_ = GraphState::kInitialised;
  return 0;
}

void Movies::ExitGraphPlayer() {
  StopGraph();
  if (graphState_ == GraphState::kInitialised) graphState_ = GraphState::kNotInitialised;
}

int32_t Movies::PlayGraph(const std::string& name, int32_t slot, Rect rect, int32_t mode, int32_t repeat) {
  auto found = Find(name);
  if (!found) {
    Warn(Cp932ToUtf8(name), "it is not in the game's folders");
    return -1;
  }
  if (InitGraphPlayer() < 0) return 1;
  int32_t code = kMediaOk;
  Start(kGraph, name, *found, slot, rect, mode == 1, repeat, &code);
  return code == kMediaOk ? 0 : 1;
}

void Movies::StopGraph() {
  input->SetActivationMarker(2);
  Stop(kGraph);
}

// --- instructions ------------------------------------------------------------------------

namespace {

Flow PlayAvi(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string name = ExpandText(m, m.ReadString());
  const auto [slot, x, y, width, height, deviceType, windowMode, repeat] = ReadValues<8>(m);
  m.vars.Set(result, e.movies().PlayVideo(name, false, slot, {x, y, width, height}, windowMode, repeat));
  return Flow::kContinue;
}

Flow TestAvi(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string name = ExpandText(m, m.ReadString());
  const auto [slot, deviceType] = ReadValues<2>(m);
  m.vars.Set(result, e.movies().PlayVideo(name, true, slot, {}, 0, 1));
  return Flow::kContinue;
}

Flow StopAvi(Engine& e) {
  e.movies().StopVideo();
  return Flow::kContinue;
}

Flow IsAviPlaying(Engine& e) {
  const int32_t var = e.m.ReadVarIndex();
  e.m.vars.Set(var, e.movies().VideoPlaying() ? 1 : 0);
  return Flow::kContinue;
}

Flow ExitMoviePlayer(Engine& e) {
  e.movies().ExitGraphPlayer();
  return Flow::kContinue;
}

Flow InitMoviePlayer(Engine& e) {
  const int32_t var = e.m.ReadVarIndex();
  e.m.vars.Set(var, e.movies().InitGraphPlayer());
  return Flow::kContinue;
}

Flow IsMoviePlayerReady(Engine& e) {
  const int32_t var = e.m.ReadVarIndex();
  e.m.vars.Set(var, e.movies().graphReady() ? 1 : 0);
  return Flow::kContinue;
}

Flow PlayMovie(Engine& e) {
  Machine& m = e.m;
  const int32_t result = m.ReadVarIndex();
  const std::string name = ExpandText(m, m.ReadString());
  const auto [slot, x, y, width, height, mode, repeat] = ReadValues<7>(m);
  m.vars.Set(result, e.movies().PlayGraph(name, slot, {x, y, width, height}, mode, repeat));
  return Flow::kContinue;
}

Flow StopMovie(Engine& e) {
  e.movies().StopGraph();
  return Flow::kContinue;
}

Flow IsMoviePlaying(Engine& e) {
  const int32_t var = e.m.ReadVarIndex();
  e.m.vars.Set(var, e.movies().GraphPlaying() ? 1 : 0);
  return Flow::kContinue;
}

// clang-format off
const SubcommandInfo kMovieRows[] = {
    {3, "_play_avi", "RSVVVVVVVV", &PlayAvi, {"result, file, slot, x, y, width, height, device_type, window_mode, repeat", "Plays a movie", "result: a variable: 0 when it plays, -1 when the file is not found, else an error code\nfile: the movie file (expanded): a name with a backslash is used as it is, else looked for in the install folder, then the program folder\nslot: the slot whose window shows it\nx: left in that window\ny: top in that window\nwidth: width; 0 the movie's own size\nheight: height; 0 the movie's own size\ndevice_type: 0 an AVI device, 1 an MPEG device; any format plays either way\nwindow_mode: 1 full screen, other values in the window\nrepeat: how many times it plays in all: 1 (or a negative value) once, 0 until stopped"}},
    {4, "_test_avi", "RSVV", &TestAvi, {"result, file, slot, device_type", "Tells whether a movie can be opened", "result: a variable: 0 when the movie opens, -1 when the file is not found, else an error code\nfile: the movie file (expanded), looked for as _play_avi does\nslot: the slot whose window would show it\ndevice_type: 0 an AVI device, 1 an MPEG device; any format is tried either way"}},
    {5, "_stop_avi", "", &StopAvi, {"", "Stops the movie"}},
    {6, "_wait_avi", "", &WaitInMode<wait::kVideo>, {"", "Waits until the movie ends"}},
    {7, "_is_avi_playing", "R", &IsAviPlaying, {"var", "Reads whether a movie plays", "var: a variable: 1 while the movie plays, else 0"}},
    {13, "_exit_movie_player", "", &ExitMoviePlayer, {"", "Stops the movie player"}},
    {14, "_init_movie_player", "R", &InitMoviePlayer, {"result", "Starts the movie player", "result: a variable: 0 newly started, 1 already started, -1 the player is turned off"}},
    {15, "_is_movie_player_ready", "R", &IsMoviePlayerReady, {"var", "Reads whether the movie player is ready", "var: a variable: 1 when the movie player is started, else 0"}},
    {16, "_play_movie", "RSVVVVVVV", &PlayMovie, {"result, file, slot, x, y, width, height, mode, repeat", "Plays a movie through the movie player", "result: a variable: 0 when it plays, 1 when it cannot, -1 when the file is not found\nfile: the movie file (expanded), looked for as _play_avi does\nslot: the slot whose window shows it\nx: left in that window\ny: top in that window\nwidth: width; less than 1 the movie's own size\nheight: height; less than 1 the movie's own size\nmode: 1 full screen, other values in the window\nrepeat: how many times it plays in all: 1 (or a negative value) once, 0 until stopped"}},
    {17, "_stop_movie", "", &StopMovie, {"", "Stops the movie player's movie"}},
    {18, "_wait_movie", "", &WaitInMode<wait::kMovie>, {"", "Waits until the movie player's movie ends"}},
    {19, "_is_movie_playing", "R", &IsMoviePlaying, {"var", "Reads whether the movie player plays", "var: a variable: 1 while the movie player's movie plays, else 0"}},
    {20, "_wait_movie_or_click", "", &WaitInMode<wait::kMovieOrClick>, {"", "Waits until the movie player's movie ends or a click"}},
};
// clang-format on

}  // namespace

SubcommandRows MovieLibRows() { return {0x0E4, kMovieRows}; }

}  // namespace m32vn
