// CD audio and MIDI as the game's instructions see them. The CD drive is virtual: a disc
// of track files (cd_disc.h) found beside the game, played by a CdPlayer; MIDI files play
// through one MidiSynth. Both are voices of the sound subsystem's mixer, on the CD and
// MIDI buses, so the volume targets of those lines govern them; their decoding runs on a
// stream's worker as the sound channels' streams do. Completion is the voice running
// out, which is what ends `_wait_cdda` and turns `_is_cdda_playing` and
// `_is_midi_playing` to 0: on the null device that happens at the right virtual time.
#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/cd_disc.h"
#include "formats/midi_synth.h"
#include "formats/mixer.h"
#include "machine/engine.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "machine/wait_modes.h"

namespace m32vn {

// What the media part asks of the rest of the engine. The assembly connects the system
// services; the defaults stand in when they are absent.
class MediaLinks {
 public:
  virtual ~MediaLinks() = default;
  // The engine setting that closes the CD and opens it again for every repeat.
  virtual bool CloseAndReopenCd() { return false; }
  // The drive letter of the virtual CD (0: there is none), for the drive types and the
  // logical drives the game sees.
  virtual void ShowCdDrive(char letter) { (void)letter; }
};

// Counts the CD's voice keeps for tests (written on the stream's worker).
struct CdCounters {
  std::atomic<int> passes{0};  // of the range now playing
  std::atomic<int> opens{0};   // track files opened, since the engine started
  int opensBefore = 0;         // by the plays before it (set while no voice plays)
};

class Media final : public Subsystem, public WaitOwner {
 public:
  // The letter of the virtual CD drive: after the disc's D:, so a game that looks for
  // its data disc on the first CD-ROM drive still finds D: first, and clear of the
  // letters Windows hands out first (D: to H:) and of those network shares and
  // compatibility layers take (X: to Z:). A game sees it as a CD-ROM drive without files.
  static constexpr char kVirtualCdLetter = 'R';

  explicit Media(Engine& e) : Subsystem(e) {}
  void OnStart(const StartOptions& o) override;
  ~Media() override;
  const char* name() const override { return "media"; }
  void OnTick(TickStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // sound_state.cpp
  void PollWait(int32_t mode, WaitPass& pass) override;

  MediaLinks* links = &ownLinks_;
  // The soundfont of the MIDI synthesizer (--soundfont, the game's settings).
  std::filesystem::path soundfont = kDefaultSoundfont;

  // Looks for the track files: in the given folder alone when there is one (--cd-dir),
  // else in the game folder and its cd, music and bgm folders.
  void SetCdFolders(const std::filesystem::path& gameFolder, const std::filesystem::path& givenFolder);

  // --- CD ------------------------------------------------------------------------
  // Reads the table of contents: 0 or an error code (media_error.h).
  int32_t ReadCdToc();
  // Of the table last read (0 tracks before the first read).
  int CdTrackCount() const;
  // Length and start of a track, packed minute/second/frame (minute lowest); false for a
  // track not in the table.
  bool CdTrackInfo(int32_t track, uint32_t& length, uint32_t& start) const;
  // Plays from one packed track/minute/second/frame position to another; 0 or an error
  // code, and nothing plays on an error.
  int32_t PlayCd(uint32_t from, uint32_t to, int32_t repeat);
  void StopCd();
  bool CdIsPlaying() const;
  // The number of the virtual drive (R: is 17) when the disc has tracks, else -1; the
  // selected drive stays as it was. It reads the table of contents as ReadCdToc does.
  int32_t FindAudioCdDrive();
  // The drive the game (or the CD drive dialog) chose: -1 automatic, 0-25 A: to Z:. It is
  // kept for the game to read back; every choice plays the same virtual disc.
  int32_t selectedCdDrive() const { return selectedDrive_; }
  void SelectCdDrive(int32_t drive);
  // The virtual drive's letter, 0 when no track files were found.
  char virtualCdLetter() const { return files_.empty() ? 0 : kVirtualCdLetter; }
  const CdCounters& cdCounters() const { return *cdCounters_; }
  // The track files found: number to file.
  const std::map<int, std::filesystem::path>& cdTrackFiles() const { return files_; }

  // --- MIDI ----------------------------------------------------------------------
  // Plays a MIDI file (looked up as the file layer does: loose files, then the archive).
  // False when it is found nowhere; a file that is found but cannot be played stays
  // silent and reports true.
  bool PlayMidi(const std::string& nameCp932, int32_t repeat);
  void StopMidi();
  bool MidiIsPlaying() const;
  // Frees the synthesizer (its soundfont is megabytes) once no tune plays: the game has
  // seen its tune end or stopped it. The next tune makes a fresh one.
  void ReleaseIdleSynth();

  // A volume target's fade that stops its sound has stopped the bus's voices.
  void TargetStopped(bool cd, bool midi);

 private:
  // The mixer the voices go to: the sound's, or (no audio device) one of our own that
  // is rendered into nothing at the pace of the clock, so that the waits keep the time.
  Mixer* Output();
  bool WaitForData() const;
  const CdDisc& Disc();
  void SayNoDisc();
  void RenderSilent();

  // Starts a CD or MIDI producer's voice on the bus, through a read-ahead stream (or,
  // `direct`, read as it mixes); with `at`, a restored voice at that point of it (read
  // there silently from the start).
  Mixer::VoiceId StartProduced(std::unique_ptr<PcmSource> producer, Bus bus, const Mixer::Progress* at,
                               bool direct = false);
  int32_t StartCd(uint32_t from, uint32_t to, int32_t repeat, const Mixer::Progress* at);
  bool StartMidi(const std::string& nameCp932, int32_t repeat, const Mixer::Progress* at);

  MediaLinks ownLinks_;
  std::filesystem::path gameFolder_, givenFolder_;
  std::map<int, std::filesystem::path> files_;
  std::optional<CdDisc> disc_;
  bool tocRead_ = false;
  bool saidNoDisc_ = false;
  int32_t selectedDrive_ = -1;
  std::shared_ptr<std::atomic<bool>> reopen_ = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<CdCounters> cdCounters_ = std::make_shared<CdCounters>();

  std::unique_ptr<MidiSynth> synth_;  // made on first use
  bool saidSynth_ = false;

  // Declared after the synth: the own mixer's voices (which use it) go first.
  Mixer* out_ = nullptr;
  std::unique_ptr<Mixer> silent_;
  uint32_t silentStartMs_ = 0;
  uint64_t silentFrames_ = 0;
  std::vector<int16_t> scratch_;
  Mixer::VoiceId cdVoice_ = 0, midiVoice_ = 0;
  // What was asked to play last, for a snapshot: a restored CD range or MIDI file is
  // played again from its start, silently up to where it had reached.
  uint32_t cdFrom_ = 0, cdTo_ = 0;
  int32_t cdRepeat_ = 1, midiRepeat_ = 1;
  std::string midiName_;
};

std::span<const OpcodeInfo> MediaOpcodes();

}  // namespace m32vn
