// The movie players: the digital-video movie (_play_avi and its waits, modes 8 and 15)
// and the movie player's movie (_play_movie, modes 16 and 17). Each decodes its file
// through FFmpeg, shows the frame current at its clock over its slot's window (or over
// the whole screen) and plays its sound on a voice of the movie bus. The clock is the
// sound's own position while the sound plays on a real-time device, else the engine's
// clock, which the headless backend runs in virtual time.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "formats/media_input.h"
#include "formats/media_repeat.h"
#include "formats/mixer.h"
#include "formats/surface.h"
#include "machine/engine.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "machine/wait_modes.h"

namespace m32vn {

class FileLayer;
class MovieDecoder;
class Sound;

// What the movies need of the display. The default shows nothing: the movies still play
// and end on time.
class MovieScreen {
 public:
  virtual ~MovieScreen() = default;
  // The size of a slot's surface; false when the slot has none (or is no slot).
  virtual bool SlotSize(int slot, int& width, int& height) { return false; }
  // Places overlay `layer` over the slot's window at rect (in the slot's surface pixels),
  // or over the whole screen, with a 24-bit picture of width x height to draw into;
  // nullptr when it cannot be had.
  virtual Surface* PlaceOverlay(int layer, int slot, const Rect& rect, bool fullScreen, int width, int height) {
    return nullptr;
  }
  // The overlay's picture was drawn again.
  virtual void OverlayChanged(int layer) {}
  virtual void RemoveOverlay(int layer) {}
  // Shows what changed on the screen now, between timer passes.
  virtual void Present() {}
};

// What the movies need of the input routing.
class MovieInputLink {
 public:
  virtual ~MovieInputLink() = default;
  virtual int32_t ActiveFlag() { return 1; }
  // Stopping the movie player's movie sets the activation marker to 2: the next
  // activation message only sets the active flag (its window took the activation).
  virtual void SetActivationMarker(int32_t marker) {}
};

// A movie file as the players found it: opens a fresh reader of its bytes each time.
struct FoundMovie {
  SourceOpener open;
  std::string where;  // the host path or "archive member NAME", for messages
};

class Movies final : public Subsystem, public WaitOwner {
 public:
  static constexpr int kVideo = 0;  // the digital-video movie
  static constexpr int kGraph = 1;  // the movie player's movie

  Movies(Engine& e, Sound& sound);
  ~Movies() override;
  const char* name() const override { return "movies"; }
  void OnTick(TickStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // sound_state.cpp
  void PollWait(int32_t mode, WaitPass& pass) override;

  // The file lookup: a name with a backslash as it stands; otherwise the install
  // folder, the program folder, then the name as it stands (the game folder); then an
  // archive member of the name. Never outside the game's folders.
  std::optional<FoundMovie> Find(const std::string& nameCp932);

  // Digital video: 0, -1 the file was not found, or an error code of media_error.h.
  // Test mode opens the file and closes it again.
  int32_t PlayVideo(const std::string& nameCp932, bool test, int32_t slot, Rect rect, int32_t windowMode,
                    int32_t repeat);
  void StopVideo() { Stop(kVideo); }
  bool VideoPlaying() const { return playing(kVideo); }

  // The movie player: 0, 1 a failure, -1 the file was not found.
  int32_t PlayGraph(const std::string& nameCp932, int32_t slot, Rect rect, int32_t mode, int32_t repeat);
  void StopGraph();
  bool GraphPlaying() const { return playing(kGraph); }
  // 0 newly initialised, 1 already, -1 disabled.
  int32_t InitGraphPlayer();
  void ExitGraphPlayer();
  enum class GraphState { kNotInitialised, kInitialised, kDisabled };
  bool graphReady() const { return graphState_ == GraphState::kInitialised; }
  GraphState graphState() const { return graphState_; }
  void DisableGraphPlayer() { graphState_ = GraphState::kDisabled; }

  bool playing(int which) const;
  // For tests and the runner: the passes played so far, the current frame's time.
  int passes(int which) const;
  int64_t frameUs(int which) const;

  MovieScreen* screen = &noScreen_;
  MovieInputLink* input = &noInput_;

 private:
  struct Play;
  // What a snapshot keeps of a playing movie: the file as the script named it, where it
  // shows, how far it has played on the engine's clock and how far its sound had been read.
  struct Kept {
    std::string name;
    int32_t slot = -1;
    Rect rect;
    bool fullScreen = false;
    int32_t pictureWidth = 0, pictureHeight = 0;  // 0 when it had no overlay
    int32_t repeatLeft = 1, passes = 0;
    uint32_t startMs = 0;
    int64_t passStartUs = 0, frameUs = -1, decoded = 0;
    bool noSound = false, sounding = false;
    uint64_t soundFrom = 0;   // the frame of the pass its voice began at
    Mixer::Progress soundAt;  // how far the voice had come
    int64_t soundUs = -1, soundAtUs = 0, blockUs = -1, blockAtUs = 0;
  };
  std::optional<Kept> Keep(int which) const;
  // Takes a kept movie up again: its overlay placed anew, its picture the frame it showed,
  // its sound from the frame it had reached. False when the file no longer plays.
  bool Resume(int which, const Kept& k);
  int32_t Start(int which, const std::string& name, const FoundMovie& found, int32_t slot, Rect rect, bool fullScreen,
                int32_t repeat, int32_t* code);
  void Stop(int which);
  // Advances a movie to the present; true when its picture was drawn again.
  bool Update(int which);
  // Between timer passes: the movies' new frames are shown at once.
  void Interim();
  void SetIdleHook(bool on);
  // One line on stderr per movie file, the first time it cannot be played.
  void Warn(const std::string& name, const std::string& why);
  void StartSound(Play& p, int64_t offsetUs);
  // The sound from a frame of the pass on; with at, a voice taken up again where it was.
  void StartSoundAt(Play& p, uint64_t frame, const Mixer::Progress* at = nullptr);
  void StopSound(Play& p);
  void Draw(int which);

  Sound& sound_;
  std::array<std::unique_ptr<Play>, 2> plays_;
  GraphState graphState_ = GraphState::kNotInitialised;
  bool idleHook_ = false;
  std::set<std::string> warned_;
  MovieScreen noScreen_;
  MovieInputLink noInput_;
};

// The movie sub-commands of the media library (0x0E4).
SubcommandRows MovieLibRows();

}  // namespace m32vn
