// The player features around the game: skip (held or as a mode), the record of read
// text, auto mode, the backlog with voice replay, hiding the message window, the game
// controller, the wheel turning pages, and the keys for all of them.
//
// They live outside the game. The engine steps them at named points (each pass, each page
// of text, each input message, each composed picture) through the small interfaces the
// machine and graphics define (PlayerHooks, InputHandler, ScreenCover); with every
// feature off they answer as if they were not there, so the game's behaviour and layout
// stay exact. Nothing here writes a cell, a wait key or anything else a script can read,
// except what a player's press would do (a Return, a click, an arrow).
#pragma once
#include <array>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "formats/mixer.h"
#include "formats/surface.h"
#include "graphics/graphics.h"
#include "machine/machine_queries.h"
#include "machine/player_hooks.h"
#include "machine/subsystem.h"
#include "platform/platform.h"

namespace m32vn {

// What a controller button does.
enum class PadAction : uint8_t { None, Click, Cancel, Backlog, Hide, Skip, Menu, Up, Down, Left, Right, MenuBar };
const char* PadActionName(PadAction a);

// The player's settings of these features (settings.txt); each feature can be turned off.
struct PlayerSettings {
  bool skip = true, autoMode = true, backlog = true, hide = true, gamepad = true;
  bool skipAll = false;  // skip mode skips unread text too
  // Auto mode waits base + per character at the normal speed; slow takes 3/2 of it,
  // fast 1/2.
  int32_t autoBaseMs = 1500, autoCharMs = 60;
  int autoSpeed = 1;  // 0 slow, 1 normal, 2 fast
  // The sound channels whose sounds count as a page's voice (bit n: channel n).
  uint32_t voiceChannels = 0xF;
  enum class Wheel : uint8_t { kAuto, kOn, kOff };
  Wheel wheelAdvance = Wheel::kAuto;  // auto: only where the game does not read the wheel
  // Each feature's keys, first choice first (virtual-key codes). A key the game reads is
  // left to the game; the feature then takes its next key.
  std::vector<int> keySkipHold, keySkip, keyAuto, keyBacklog, keyHide;
  std::array<PadAction, static_cast<size_t>(PadButton::Count)> pad{};
  PlayerSettings();
};

// Reads the known keys through `get` over `into`; a message for each value that is not
// valid (its default stays).
std::vector<std::string> ReadPlayerSettings(const std::function<std::optional<std::string>(std::string_view)>& get,
                                            PlayerSettings& into);
// A key's virtual-key code from its name ("Ctrl", "F6", "PageUp", "S", or a number);
// 0 when it has none.
int KeyOfName(std::string_view name);
// The name settings.txt and the menu give a key by.
std::string NameOfKey(int code);

// A page as the backlog keeps it.
struct BacklogPage {
  PageId id;
  std::string text;  // code page 932
  bool readBefore = false;
  std::shared_ptr<SeekablePcm> voice;  // the voice started with the page, if any
};

// Everything the player features hold while the game runs, in one struct so that a
// snapshot of the engine can keep it with the rest.
struct PlayerState {
  bool skipMode = false, autoMode = false, hidden = false;
  // A short notice over the picture (hiding asked where the text is part of the picture
  // itself), until the next input.
  bool notice = false;
  bool skipHeld = false, padSkipHeld = false;
  int skipHeldKey = 0;  // the key that holds it
  // The backlog: open, scrolled by so many pages from the newest (0 the newest at the
  // bottom), the pages themselves, oldest first.
  bool backlogOpen = false;
  int backlogScroll = 0;
  std::deque<BacklogPage> backlog;
  // The page shown last.
  bool pageSkipped = false, pageReadBefore = false;
  uint32_t pageShownMs = 0;
  int32_t pageChars = 0;
  Mixer::VoiceId pageVoice = 0;
  // Voices the channels started since the last page, and the last seen on each channel.
  Mixer::VoiceId pendingVoice = 0;
  std::shared_ptr<SeekablePcm> pendingPcm;
  std::array<Mixer::VoiceId, 4> seenVoice{};
  Mixer::VoiceId replayVoice = 0;
  // The controller's pointer in the main window's pixels (-1: not moved yet), and the
  // release the last swallowed press still owes.
  int32_t pointerX = -1, pointerY = -1;
  int eatRelease = 0;
};

// The pages of text the player has read, per game, kept in a file in the game's data
// folder (written atomically; a crash keeps the old record or the new one).
class ReadText {
 public:
  bool Contains(const PageId& p) const { return pages_.count(p) != 0; }
  // True when the page is new to the record.
  bool Add(const PageId& p);
  // A missing file is an empty record. "" on success.
  std::string Load(const std::filesystem::path& file);
  std::string Save();
  int unsaved() const { return unsaved_; }
  size_t size() const { return pages_.size(); }
  const std::filesystem::path& file() const { return file_; }

 private:
  std::set<PageId> pages_;
  std::filesystem::path file_;
  int unsaved_ = 0;
};

class Engine;

// What the player features ask of the game's input: whether the game reads a key or
// button itself (a key event, a wait key, a choice's ending key), and the wheel. The
// shell answers it; without it the game reads none.
class GameInputs {
 public:
  virtual ~GameInputs() = default;
  virtual bool ReadsKey(int code) = 0;
  virtual bool ReadsWheel() = 0;
  // The game's own buttons a click would press now, in the main window's pixels: the
  // controller's pointer moves between them.
  virtual std::vector<Rect> PressTargets() { return {}; }
};

class PlayerFeatures final : public Subsystem, public PlayerHooks, public InputHandler, public ScreenCover {
 public:
  static constexpr size_t kBacklogPages = 256;  // at least the last 200
  static constexpr int kVoicePages = 64;        // pages that keep their voice for replay
  static constexpr int kSaveEvery = 32;         // new read pages between writes of the record
  // A key the game polls stays the game's for so many passes after its last poll (some
  // 2 seconds): a game looks at a key on every pass of the loop that cares about it.
  static constexpr uint64_t kPollPasses = 40;

  PlayerFeatures(Engine& e, InputHandler& next);
  const char* name() const override { return "player"; }
  // Reads the record of read pages and gives the platform the menu entries.
  void OnStart(const StartOptions& o) override;
  void OnShutdown(ShutdownStep step) override;

  // PlayerHooks
  void BeforePass() override;
  bool SkipPage(const PageId& page) override;
  void PageShown(const PageId& page, const std::string& textCp932) override;
  bool EndPageWaitNow() override;
  bool Hurry() override;
  bool PageSkipped() override { return state.pageSkipped; }
  void BoxShown() override { SetSkipMode(false); }
  void KeyPolled(int code) override;
  // InputHandler
  void HandleInput(const InputEvent& ev) override;
  void DeliverPosted() override { next_.DeliverPosted(); }
  // ScreenCover
  bool HidesSlot(int slot) override;
  void Paint(uint32_t* pixels, int width, int height, const Rect& region) override;

  // Whether skipping is on now (held, or the mode).
  bool Skipping() const;
  void Command(PlayerCommand c, int arg);
  void OpenBacklog();
  void CloseBacklog();
  void ScrollBacklog(int pages);
  // The voice buttons of the backlog as drawn, in the main surface's pixels, with the
  // index of their page.
  struct VoiceButton {
    Rect rect;
    size_t page = 0;
  };
  const std::vector<VoiceButton>& voiceButtons() const { return voiceButtons_; }
  void ReplayVoice(size_t page);
  // Sends the entries of the engine menu to the platform.
  void UpdateMenu();

  PlayerSettings settings;
  PlayerState state;
  ReadText read;
  // Called when the player scrolls the backlog up past its oldest page (a rollback may
  // step back there); nothing by default.
  std::function<void()> onPastTop;
  GameInputs* gameInputs = nullptr;

 private:
  void PollVoices();
  bool VoicePlaying();
  bool GameReadsKey(int code) const;
  bool GameReadsWheel() const;
  // The feature a key belongs to now: the first of its keys the game does not read (0
  // when it reads them all).
  int FirstFree(const std::vector<int>& keys) const;
  bool Bound(const std::vector<int>& keys, int code) const;
  bool FeatureKey(const InputEvent& ev);
  void BacklogInput(const InputEvent& ev);
  void PadInput(PadButton b, bool down);
  void Send(InputEvent ev) { next_.HandleInput(ev); }
  void Tap(int key, bool down);
  // Moves the controller's pointer one way: to the nearest of the game's buttons that
  // way, or a step where there are none.
  void MovePointer(int dx, int dy);
  void SetHidden(bool on);
  void SetSkipMode(bool on);
  void SetAutoMode(bool on);
  void RenderBacklog();
  // The notice's picture, drawn over the game until the next key, click or wheel.
  void ShowNotice(const std::string& cp932);
  void ClearNotice();
  // A picture of the main surface's size, all of it the colour that leaves the game seen.
  bool BlankPicture(Surface& picture);
  void Redraw();

  InputHandler& next_;
  // Passes run, and the pass after each key's last poll by the game (0: never polled).
  uint64_t passes_ = 0;
  std::array<uint64_t, 256> polledUntil_{};
  Surface backlogPicture_, noticePicture_;
  std::vector<VoiceButton> voiceButtons_;
};

}  // namespace m32vn
