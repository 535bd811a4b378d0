// MIDI files played through FluidSynth into our own sample frames: no audio device of
// FluidSynth's, the mixer asks for frames and the synth renders them, so the tune keeps
// the mixer's clock (the virtual one under the headless backend). Our own sequencer
// reads the file once into a list of timed events and is driven by the rendered samples
// alone: a tune of t seconds completes after t * rate frames, to a block of 64 frames.
// At most kMaxEventsPerBlock events go to the synth before a block is rendered (the rest
// wait for the next blocks), so no file, however dense, makes a block cost more than a
// bounded amount of work.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "formats/media_repeat.h"

struct _fluid_hashtable_t;
struct _fluid_synth_t;

namespace m32vn {

// One event of a MIDI file at its time in sample frames from the tune's start.
struct MidiEvent {
  int64_t frame = 0;
  uint8_t status = 0, data1 = 0, data2 = 0;
  uint32_t sysexAt = 0, sysexSize = 0;  // for 0xF0: the message's bytes in MidiTune::sysex
};
struct MidiTune {
  std::vector<MidiEvent> events;  // in time order (ties in file order)
  std::vector<uint8_t> sysex;
  int64_t lengthFrames = 0;  // where the last track ends
};
// Reads a standard MIDI file (formats 0, 1 and 2, running status, tempo changes,
// SMPTE divisions) into its events at `rate` frames a second. False for bytes that are
// no MIDI file. Damaged tracks give the events read before the damage; at most
// kMaxMidiEvents events are kept.
constexpr size_t kMaxMidiEvents = 1 << 20;
bool ReadMidiTune(std::span<const uint8_t> file, int rate, MidiTune& tune);

// Debian's small General MIDI soundfont, installed by the setup script.
constexpr const char* kDefaultSoundfont = "/usr/share/sounds/sf2/TimGM6mb.sf2";

class MidiSynth {
 public:
  // Loads the soundfont. One that is missing or fails to load leaves warning() set and a
  // synth that plays silence with the right timing.
  MidiSynth(int rate, const std::filesystem::path& soundfont);
  ~MidiSynth();
  MidiSynth(const MidiSynth&) = delete;
  MidiSynth& operator=(const MidiSynth&) = delete;

  const std::string& warning() const { return warning_; }
  bool hasSoundfont() const { return font_ >= 0; }
  int rate() const { return rate_; }

  static constexpr int kMaxEventsPerBlock = 32;
  // Starts a tune (replacing any); false when the bytes are no MIDI file, and nothing
  // plays.
  bool Play(std::vector<uint8_t> file, int32_t repeat);
  void Stop();
  // Frames of the tune not yet handed out count as playing.
  bool playing() const { return playing_ || carryAt_ < carryPlayed_; }
  // Fills out (stereo frames) and returns the frames rendered while the tune played;
  // playing() turns false in the block where its last pass ends. The rest is the synth's
  // dying tail (silence once the notes have faded).
  size_t Render(std::span<int16_t> out);
  int passes() const { return passes_; }

 private:
  void Send(const MidiEvent& ev);
  // The sequencer advances and the synthesizer runs once per block of this many frames.
  static constexpr size_t kBlockFrames = 64;
  void RenderBlock();  // the next block into carry_
  void ClearCarry();
  // Makes the synthesizer anew with the soundfont; the warning, or "" when it loaded.
  std::string OpenSynth();
  int rate_;
  std::filesystem::path soundfont_;
  std::string warning_;
  _fluid_hashtable_t* settings_ = nullptr;
  _fluid_synth_t* synth_ = nullptr;
  int font_ = -1;
  bool fresh_ = true;                              // nothing rendered since the synthesizer was made
  std::array<int16_t, 2 * kBlockFrames> carry_{};  // the block rendered last
  size_t carryAt_ = kBlockFrames;                  // its frames handed out
  size_t carryPlayed_ = 0;                         // its frames that belong to the tune
  MidiTune tune_;
  size_t next_ = 0;     // the next event of the pass to send
  int64_t passAt_ = 0;  // frames rendered in this pass
  RepeatCount repeat_;
  float limiterGain_ = 1.0f;  // the limiter's gain now, at most 1
  float limiterRelease_;      // its approach back to 1 per frame
  bool playing_ = false;
  int passes_ = 0;
};

// A single-track (format 0) MIDI file of our own: notes in sequence, for tests and
// the demo. Times in ticks at 480 a quarter note and tempo microseconds a quarter note.
struct MidiNote {
  uint8_t key = 60, velocity = 100;
  uint32_t ticks = 480;            // how long it sounds
  uint32_t gap = 0;                // silence after it
  std::array<uint8_t, 3> chord{};  // keys sounding with it (0 none)
};
std::vector<uint8_t> WriteMidiFile(std::span<const MidiNote> notes, uint32_t tempo = 500'000, uint8_t program = 0);
// A tune made to be as costly as a file can be: format 0, 0x7FFF ticks a quarter note at
// a tempo of 1 microsecond, `notes` notes one tick apart (all within a few microseconds).
std::vector<uint8_t> WriteDenseMidiFile(uint32_t notes);
// The length of such a file in microseconds.
int64_t MidiFileLengthUs(std::span<const MidiNote> notes, uint32_t tempo = 500'000);

}  // namespace m32vn
