/*
 * Plays CD audio from track files and MIDI through a software synthesizer, and holds the script
 * instructions that drive both. An instruction reads its operands from the machine and calls
 * Media, which wraps a CdPlayer or the one MidiSynth in a PcmSource and starts it as a mixer
 * voice. The mixer is the sound engine's or, when that has none, a private one rendered on ticks.
 * Track counts and times are answered only after the table of contents was read, and the MIDI
 * voice has to stop before the synth is reused or freed.
 */
#include "sound/media.h"
#include "machine/start_options.h"

#include <algorithm>
#include <cstdio>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "base/cp932.h"
#include "formats/cd_player.h"
#include "formats/file_layer.h"
#include "formats/media_error.h"
#include "machine/call_state.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/text_expand.h"
#include "sound/sound.h"

namespace m32vn {
namespace {

// Two seconds decoded ahead, as the sound channels' streams read.
constexpr uint32_t kReadAheadSeconds = 2;
// A MIDI file larger than this is no tune a game ships: it is not played.
constexpr int64_t kMaxMidiBytes = 16 << 20;

// The CD player as a stream's producer: it renders on the stream's worker and ends
// with the last pass of its range.
class CdVoiceSource final : public PcmSource {
 public:
  // The flag and the counters are shared with Media because Read may run on a stream's worker:
  // Media stores the flag on its ticks, and the source publishes its counts back.
  CdVoiceSource(std::unique_ptr<CdPlayer> player, uint32_t rate, std::shared_ptr<std::atomic<bool>> reopen,
                std::shared_ptr<CdCounters> counters)
      : player_(std::move(player)), rate_(rate), reopen_(std::move(reopen)), counters_(std::move(counters)) {}
  uint32_t rate() const override { return rate_; }
  uint16_t channels() const override { return 2; }
  size_t Read(int16_t* dest, size_t frames) override {
    player_->SetCloseAndReopen(reopen_->load());
    const size_t n = player_->Render(std::span(dest, frames * 2));
    counters_->passes.store(player_->passes());
    // opensBefore holds the opens counted before this player. StartCd sets it before the voice
    // starts, so it stands still while Read uses it.
    counters_->opens.store(counters_->opensBefore + player_->opens());
    return n;
  }
  // Repeats are counted inside the player, which was given the repeat count by Play; the stream
  // has nothing to rewind.
  bool Rewind() override { return false; }

 private:
  std::unique_ptr<CdPlayer> player_;
  uint32_t rate_;
  std::shared_ptr<std::atomic<bool>> reopen_;
  std::shared_ptr<CdCounters> counters_;
};

// The one synthesizer as a voice's source, or a stream's producer. The synth is touched
// by nothing else while the voice lives: the machine's thread stops the voice (which
// joins a stream's worker) before it plays or stops the synth.
class MidiVoiceSource final : public PcmSource {
 public:
  explicit MidiVoiceSource(MidiSynth& synth) : synth_(synth) {}
  uint32_t rate() const override { return static_cast<uint32_t>(synth_.rate()); }
  uint16_t channels() const override { return 2; }
  size_t Read(int16_t* dest, size_t frames) override { return synth_.Render(std::span(dest, frames * 2)); }
  bool Rewind() override { return false; }

 private:
  MidiSynth& synth_;
};

}  // namespace

Media::~Media() {
  // The own mixer's voices end before the synth they may read; voices on the sound's
  // mixer were stopped at shut-down.
  if (silent_) silent_->StopAll();
}

void Media::SetCdFolders(const std::filesystem::path& gameFolder, const std::filesystem::path& givenFolder) {
  gameFolder_ = gameFolder;
  givenFolder_ = givenFolder;
  files_ = FindCdTracks(CdTrackFolders(gameFolder, givenFolder));
  // The cached disc was built from the former files. Dropping it makes Disc() build a new one, and
  // the track queries answer 0 until the table of contents is read again.
  disc_.reset();
  tocRead_ = false;
  links->ShowCdDrive(virtualCdLetter());
}

// Picks the mixer on first use and keeps it. When the sound engine has none, a private mixer takes
// its place, so that CD and MIDI still advance and end though nobody hears them.
Mixer* Media::Output() {
  if (out_) return out_;
  out_ = engine_.sound().EnsureMixer();
  if (!out_) {
    silent_ = std::make_unique<Mixer>(AudioDevice::kPreferredRate);
    // The private mixer's time starts now, so RenderSilent owes no frames for the time before it
    // existed.
    silentStartMs_ = engine_.platform().NowMs();
    silentFrames_ = 0;
    out_ = silent_.get();
  }
  return out_;
}

// Starts a producer as a voice, from its beginning when `at` is null, else from the saved
// progress. With `direct` the mixer reads the producer itself; otherwise a StreamPcm decodes up to
// two seconds ahead of it.
Mixer::VoiceId Media::StartProduced(std::unique_ptr<PcmSource> producer, Bus bus, const Mixer::Progress* at,
                                    bool direct) {
  Mixer* out = Output();
  const size_t ahead = size_t{producer->rate()} * kReadAheadSeconds;
  auto voiceSource = [&](std::unique_ptr<PcmSource> p) -> std::shared_ptr<PcmSource> {
    if (direct) return std::shared_ptr<PcmSource>(std::move(p));
    return std::make_shared<StreamPcm>(std::move(p), ahead, false, WaitForData());
  };
  if (at == nullptr) return out->Start(voiceSource(std::move(producer)), bus, false, kUnityGain);
  // The replay reads the producer itself; the voice then goes on from it where it stopped.
  PcmSource& decoder = *producer;
  // The producer sits behind a shared_ptr so that the lambda can hand it on after the replay. The
  // lambda captures locals by reference, so it has to run before Resume returns.
  auto owned = std::make_shared<std::unique_ptr<PcmSource>>(std::move(producer));
  return out->Resume(std::make_shared<PcmReader>(decoder), bus, false, kUnityGain, *at,
                     [&] { return voiceSource(std::move(*owned)); });
}

// True when no real-time device pulls the sound: reads may then wait for decoded data instead of
// giving silence. The answer depends on silent_, so Output() has to come first.
bool Media::WaitForData() const { return silent_ != nullptr || !engine_.sound().realTime(); }

// Brings the private mixer up to the platform's clock. The frames due are worked out from the
// whole time since the start, so rounding does not add up. At 48000 Hz, 100 ms after the start,
// 4800 frames are due: one block of 4096 and one of 704.
void Media::RenderSilent() {
  if (!silent_) return;
  const uint32_t elapsed = engine_.platform().NowMs() - silentStartMs_;
  const uint64_t due = uint64_t{elapsed} * silent_->rate() / 1000;
  constexpr size_t kChunk = 4096;
  scratch_.resize(kChunk * 2);
  while (silentFrames_ < due) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(kChunk, due - silentFrames_));
    silent_->Render(scratch_.data(), n);
    silentFrames_ += n;
  }
}

void Media::OnStart(const StartOptions& o) {
  if (!o.soundfont.empty()) soundfont = o.soundfont;
  SetCdFolders(o.gameFolder, o.cdFolder);
}

void Media::OnTick(TickStep step) {
  if (step != TickStep::CdAndMidi) return;
  // Stored on each such tick, so that a change of the setting also reaches a CD that is already
  // playing.
  reopen_->store(links->CloseAndReopenCd());
  RenderSilent();
}

// The steps come one at a time. In the last one the MIDI voice is stopped before the synth is
// freed, since the voice's source holds a plain reference to it.
void Media::OnShutdown(ShutdownStep step) {
  if (step == ShutdownStep::CdAudio) {
    StopCd();
    disc_.reset();
    tocRead_ = false;
  } else if (step == ShutdownStep::MediaDevices) {
    StopMidi();
    synth_.reset();
  }
}

void Media::PollWait(int32_t mode, WaitPass& pass) {
  if (!pass.Service()) return;
  // The wait ends by looking at the voice, so waiting with no CD playing ends on the first pass
  // serviced.
  if (mode == wait::kCd && !CdIsPlaying()) engine_.PopWaitMode();
}

// --- CD ------------------------------------------------------------------------------

const CdDisc& Media::Disc() {
  // Built on first need, because the length of the tracks has to be probed from the files, then
  // kept until the folders change or the CD is shut down.
  if (!disc_) disc_ = BuildCdDisc(files_, ProbeTrackLengthUs);
  return *disc_;
}

void Media::SayNoDisc() {
  // Said once for each Media, however often a script retries its CD calls.
  if (saidNoDisc_) return;
  saidNoDisc_ = true;
  std::string where;
  for (const auto& f : CdTrackFolders(gameFolder_, givenFolder_)) where += (where.empty() ? "" : ", ") + f.string();
  std::fprintf(stderr,
               "m32vn: no CD track files (trackNN.ogg, .flac, .wav or .mp3) in %s: the CD calls fail as without an "
               "audio CD\n",
               where.empty() ? "the game folder" : where.c_str());
}

int32_t Media::ReadCdToc() {
  // Cleared first, so that after a failed read the track count is 0 and CdTrackInfo refuses every
  // track.
  tocRead_ = false;
  if (Disc().count() == 0) {
    SayNoDisc();
    return kMediaNoDisc;
  }
  tocRead_ = true;
  return kMediaOk;
}

int Media::CdTrackCount() const { return tocRead_ && disc_ ? disc_->count() : 0; }

bool Media::CdTrackInfo(int32_t track, uint32_t& length, uint32_t& start) const {
  // Tracks count from 1 and the vector from 0: track 1 is tracks[0]. Before the table of contents
  // is read the count is 0, so this test also keeps disc_ from being used while empty. On false,
  // `length` and `start` are left as they were.
  if (track < 1 || track > CdTrackCount()) return false;
  const CdTrack& t = disc_->tracks[static_cast<size_t>(track - 1)];
  length = PackMsf(ToMsf(t.lengthFrames));
  start = PackMsf(ToMsf(t.startFrames));
  return true;
}

int32_t Media::PlayCd(uint32_t from, uint32_t to, int32_t repeat) { return StartCd(from, to, repeat, nullptr); }

// Plays a range of the disc, from its beginning when `at` is null, else from the saved progress.
// The CD playing before is stopped first, even if the new range then turns out not to play.
int32_t Media::StartCd(uint32_t from, uint32_t to, int32_t repeat, const Mixer::Progress* at) {
  StopCd();
  cdFrom_ = from, cdTo_ = to, cdRepeat_ = repeat;
  if (Disc().count() == 0) {
    SayNoDisc();
    return kMediaNoDisc;
  }
  Mixer* out = Output();
  reopen_->store(links->CloseAndReopenCd());
  // The player renders at the mixer's own rate, the same rate CdVoiceSource reports below.
  auto player = std::make_unique<CdPlayer>(Disc(), static_cast<int>(out->rate()));
  player->SetCloseAndReopen(reopen_->load());
  // Play reports a bad range or track here, on the caller's thread, so the script gets the error
  // code and no voice is made.
  if (const int32_t rc = player->Play(from, to, repeat); rc != kMediaOk) {
    cdCounters_->opensBefore += player->opens();
    cdCounters_->opens.store(cdCounters_->opensBefore);
    return rc;
  }
  // The opens published so far become the base for the new player. If they stand at 3 and this
  // player opens 2 files, the count reads 5. Passes start again from 0.
  cdCounters_->opensBefore = cdCounters_->opens.load();
  cdCounters_->passes.store(0);
  const uint32_t rate = out->rate();
  cdVoice_ =
      StartProduced(std::make_unique<CdVoiceSource>(std::move(player), rate, reopen_, cdCounters_), Bus::kCd, at);
  // Voice number 0 means that none was started.
  return cdVoice_ != 0 ? kMediaOk : kMediaTrackUnreadable;
}

void Media::StopCd() {
  if (out_ && cdVoice_) out_->Stop(cdVoice_);
  cdVoice_ = 0;
}

bool Media::CdIsPlaying() const { return out_ && cdVoice_ && out_->IsPlaying(cdVoice_); }

// Finding the drive reads its table of contents, which the track calls then answer from.
int32_t Media::FindAudioCdDrive() { return ReadCdToc() == kMediaOk ? kVirtualCdLetter - 'A' : -1; }

// A number outside 0 to 25 becomes -1. The choice is only stored for selectedCdDrive(); StartCd
// does not look at it.
void Media::SelectCdDrive(int32_t drive) { selectedDrive_ = drive >= 0 && drive < 26 ? drive : -1; }

// --- MIDI ----------------------------------------------------------------------------

bool Media::PlayMidi(const std::string& nameCp932, int32_t repeat) { return StartMidi(nameCp932, repeat, nullptr); }

// Returns false only when the file does not exist, and then the tune already playing goes on. Past
// that check the old tune stops, and a file that cannot be read or played counts as success
// without sound.
bool Media::StartMidi(const std::string& nameCp932, int32_t repeat, const Mixer::Progress* at) {
  FileLayer& files = engine_.files();
  if (!files.ExistFile(nameCp932)) return false;
  StopMidi();
  midiName_ = nameCp932, midiRepeat_ = repeat;
  std::vector<uint8_t> bytes;
  if (auto r = files.OpenPKVMemberHandle(nameCp932); r && r->valid() && r->size() <= kMaxMidiBytes) {
    bytes.resize(static_cast<size_t>(r->size()));
    // A short read drops everything, so the synth never gets half a file. A file that is too large
    // or does not open leaves `bytes` empty in the same way.
    if (r->Read(bytes) != static_cast<int64_t>(bytes.size())) bytes.clear();
  }
  Mixer* out = Output();
  // The synth is kept from tune to tune. A new soundfont therefore takes effect only once the old
  // synth was released.
  if (!synth_) synth_ = std::make_unique<MidiSynth>(static_cast<int>(out->rate()), soundfont);
  if (!synth_->warning().empty() && !saidSynth_) {
    saidSynth_ = true;
    std::fprintf(stderr, "m32vn: warning: %s\n", synth_->warning().c_str());
  }
  // A file the synthesizer refuses is silent, as a device that cannot play it is.
  if (!synth_->Play(std::move(bytes), repeat)) return true;
  // A mix rendered on the machine's thread (the null device, or no device) renders the
  // synth itself, a block at a time as it mixes, so it never waits for a worker; a real
  // device's thread takes what a worker rendered ahead, and silence if it fell behind.
  midiVoice_ = StartProduced(std::make_unique<MidiVoiceSource>(*synth_), Bus::kMidi, at, WaitForData());
  // Without a voice nothing would render the tune, so the synth does not stay in its playing
  // state.
  if (!midiVoice_) synth_->Stop();
  return true;
}

// The order matters: the voice has to be gone before the synth is touched, as a worker may still
// be rendering from it.
void Media::StopMidi() {
  if (out_ && midiVoice_) out_->Stop(midiVoice_);  // joins the worker, if any, that renders the synth
  midiVoice_ = 0;
  if (synth_) synth_->Stop();
}

bool Media::MidiIsPlaying() const { return out_ && midiVoice_ && out_->IsPlaying(midiVoice_); }

// Frees the synth and its soundfont unless a tune still plays; the next StartMidi makes a new one.
// StopMidi comes first because a voice that has ended may still refer to the synth.
void Media::ReleaseIdleSynth() {
  if (!synth_ || MidiIsPlaying()) return;
  StopMidi();
  synth_.reset();
#if defined(__GLIBC__)
  // The soundfont's presets and the voices are many small blocks: without a trim their
  // pages stay with the process while a movie decodes after the tune.
  malloc_trim(0);
#endif
}

void Media::TargetStopped(bool cd, bool midi) {
  if (cd) StopCd();
  if (midi) StopMidi();
}

// --- instructions --------------------------------------------------------------------

namespace {

struct CdPosition {
  int32_t track, minute, second, frame;
};

// The fields stand in the order of the instruction's operands after the result variable; moving
// one would change which operand it gets.
struct PlayCddaOperands {
  CdPosition from, to;
  int32_t repeat;
};

// One byte each, the track lowest. Track 2 at 1 minute 30 seconds, frame 0, gives 2 + 256 +
// 1966080 = 1966338, or 0x001E0102. The fields are not checked here: a minute of 256 would carry
// into the seconds.
uint32_t PackPosition(const CdPosition& p) {
  return static_cast<uint32_t>(p.track) + static_cast<uint32_t>(p.minute) * 256u +
         static_cast<uint32_t>(p.second) * 65536u + static_cast<uint32_t>(p.frame) * 16777216u;
}

Flow PlayCdda(Engine& e) {
  Machine& m = e.m;
  // The result variable is the first operand, so it has to be read before the others, though it is
  // set last.
  const int32_t result = m.ReadVarIndex();
  const auto v = ReadOperands<PlayCddaOperands>(m);
  const int32_t rc = e.media().PlayCd(PackPosition(v.from), PackPosition(v.to), v.repeat);
  m.vars.Set(result, rc);
  return Flow::kContinue;
}

Flow StopCdda(Engine& e) {
  e.media().StopCd();
  return Flow::kContinue;
}

Flow WaitCdda(Engine& e) { return WaitIn(e, wait::kCd); }

Flow IsCddaPlaying(Engine& e) {
  Machine& m = e.m;
  m.vars.Set(m.ReadVarIndex(), e.media().CdIsPlaying() ? 1 : 0);
  return Flow::kContinue;
}

Flow PlayMidi(Engine& e) {
  Machine& m = e.m;
  const std::string name = ExpandText(m, m.ReadString(), false, kFileNameBytes);
  const int32_t repeat = m.ReadValue();
  return StopsOnFailure(e, "PlayMciMidiFIle に失敗しました", [&] { return e.media().PlayMidi(name, repeat); });
}

Flow StopMidi(Engine& e) {
  e.media().StopMidi();
  // The script has said it is done with the tune, so the soundfont's memory is given back at once.
  e.media().ReleaseIdleSynth();
  return Flow::kContinue;
}

Flow IsMidiPlaying(Engine& e) {
  Machine& m = e.m;
  // Asked once, so that the value the script sees and the decision to free the synth agree. A
  // script that polls until the tune ends thereby frees the synth too.
  const bool playing = e.media().MidiIsPlaying();
  m.vars.Set(m.ReadVarIndex(), playing ? 1 : 0);
  if (!playing) e.media().ReleaseIdleSynth();
  return Flow::kContinue;
}

// --- cdda/avi lib: the CD's sub-commands ------------------------------------------------

Flow ReadCddaToc(Engine& e) {
  const int32_t result = e.m.ReadVarIndex();
  e.m.vars.Set(result, e.media().ReadCdToc());
  return Flow::kContinue;
}

Flow GetCddaTracks(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), e.media().CdTrackCount());
  return Flow::kContinue;
}

// A track outside the table gives 0 for both.
Flow GetCddaTrack(Engine& e) {
  // Declarators run from left to right, so the length's variable is read first, as the "RRV"
  // signature has it.
  const int32_t lengthVar = e.m.ReadVarIndex(), startVar = e.m.ReadVarIndex();
  const int32_t track = e.m.ReadValue();
  uint32_t length = 0, start = 0;
  e.media().CdTrackInfo(track, length, start);
  e.m.vars.Set(lengthVar, static_cast<int32_t>(length));
  e.m.vars.Set(startVar, static_cast<int32_t>(start));
  return Flow::kContinue;
}

// The error's text at a byte offset of a string variable, in at most `length` bytes
// with its terminating NUL, and never past the variable's 256 bytes.
Flow GetMciError(Engine& e) {
  const auto [s, offset, length, code] = ReadValues<4>(e.m);
  const auto base = StrVarStart(e, s);
  // Without a valid string variable the script stops; the bad offsets and lengths below only leave
  // the variable unchanged.
  if (!base) return Flow::kStopped;
  if (offset < 0 || offset >= kStrVarBytes || length <= 0) return Flow::kContinue;
  const std::string_view text = MediaErrorText(code);
  // The room is the smaller of the length asked for and what is left of the variable, and one byte
  // of it is kept for the NUL. With offset 250 and length 10 the room is 6: at most 5 bytes of
  // text go to 250 to 254, and the NUL to 255 at the latest.
  const int64_t room = std::min<int64_t>(length, kStrVarBytes - offset);
  const int64_t n = std::min<int64_t>(static_cast<int64_t>(text.size()), room - 1);
  for (int64_t i = 0; i < n; ++i)
    e.m.vars.SetByte(*base + offset + i, static_cast<uint8_t>(text[static_cast<size_t>(i)]));
  e.m.vars.SetByte(*base + offset + n, 0);
  return Flow::kContinue;
}

Flow GetCddaDrive(Engine& e) {
  // Gives back what SetCddaDrive stored, or -1 after a number outside 0 to 25.
  e.m.vars.Set(e.m.ReadVarIndex(), e.media().selectedCdDrive());
  return Flow::kContinue;
}

Flow SetCddaDrive(Engine& e) {
  e.media().SelectCdDrive(e.m.ReadValue());
  return Flow::kContinue;
}

Flow FindCddaDrive(Engine& e) {
  // Looking for the drive also reads the table of contents, so after a hit the track instructions
  // answer without _read_cdda_toc.
  e.m.vars.Set(e.m.ReadVarIndex(), e.media().FindAudioCdDrive());
  return Flow::kContinue;
}

// The CD's sub-commands; the movies and the CD drive dialog contribute theirs.
// clang-format off
const SubcommandInfo kCddaAviLib[] = {
    {0, "_read_cdda_toc", "R", &ReadCddaToc, {"result", "Reads the CD's table of contents", "result: a variable: 0 when the disc's table of contents was read, else an error code (_get_mci_error gives its text)"}},
    {1, "_get_cdda_tracks", "R", &GetCddaTracks, {"var", "Reads the number of CD tracks", "var: a variable: gets the number of tracks, 0 before the table of contents is read"}},
    {2, "_get_cdda_track", "RRV", &GetCddaTrack, {"length_var, start_var, track", "Reads one CD track's place and length", "length_var: a variable: gets the track's length, minute, second and frame one byte each, minute in the low byte\nstart_var: a variable: gets where the track starts, packed the same way\ntrack: the track, from 1 (others leave both variables 0)"}},
    {8, "_get_mci_error", "VVVV", &GetMciError, {"string_variable, offset, length, error_code", "Copies a media error text into a string variable", "string_variable: the string variable written\noffset: the byte in it where the text starts\nlength: the bytes written at most, the closing 0 included; 0 or less writes nothing\nerror_code: a code a CD or movie command returned"}},
    {10, "_get_cdda_drive", "R", &GetCddaDrive, {"var", "Reads the chosen CD drive", "var: a variable: gets the chosen drive, 0-25 for A-Z, -1 the system's own choice"}},
    {11, "_set_cdda_drive", "V", &SetCddaDrive, {"drive", "Chooses the CD drive", "drive: 0-25 for the drive letters A-Z, -1 the system's own choice"}},
    {12, "_find_cdda_drive", "R", &FindCddaDrive, {"var", "Looks for a drive with an audio CD", "var: a variable: gets the drive holding the audio CD, 0-25 for A-Z (the game's CD tracks show as drive R:, 17), -1 none; the chosen drive stays"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x056, "_play_cdda", "RVVVVVVVVV", &PlayCdda, {"result, from_track, from_minute, from_second, from_frame, to_track, to_minute, to_second, to_frame, repeat", "Plays CD audio", "result: a variable: 0 when it plays, else an error code (_get_mci_error gives its text)\nfrom_track: the first track played, from 1\nfrom_minute: the minute in that track where it starts\nfrom_second: the second in that minute\nfrom_frame: the frame (1/75 second) in that second\nto_track: the track where it ends\nto_minute: the minute in that track where it ends\nto_second: the second in that minute\nto_frame: the frame in that second\nrepeat: how many times it plays in all: 1 (or a negative value) once, 0 until stopped"}},
    {0x057, "_stop_cdda", "", &StopCdda, {"", "Stops CD audio"}},
    {0x058, "_wait_cdda", "", &WaitCdda, {"", "Waits until CD audio ends"}},
    {0x059, "_is_cdda_playing", "R", &IsCddaPlaying, {"var", "Reads whether CD audio plays", "var: a variable: 1 while CD audio plays, else 0"}},
    {0x06B, "_play_midi", "SV", &PlayMidi, {"file, repeat", "Plays a MIDI file", "file: the MIDI file (expanded): a name with a backslash is used as it is, else looked for in the install folder, then the program folder\nrepeat: how many times it plays in all: 1 (or a negative value) once, 0 until stopped"}},
    {0x06C, "_stop_midi", "", &StopMidi, {"", "Stops MIDI"}},
    {0x095, "_is_midi_playing", "R", &IsMidiPlaying, {"var", "Reads whether MIDI plays", "var: a variable: 1 while MIDI plays, else 0"}},
    {0x0E4, "_cdda_avi_lib", "", &RunLibrary, {"", "Library of CD and movie commands"}, kCddaAviLib, "cdda/avi lib"},
};
// clang-format on

}  // namespace

// The span points at a static table, so it stays valid for the whole run.
std::span<const OpcodeInfo> MediaOpcodes() { return kRows; }

}  // namespace m32vn
