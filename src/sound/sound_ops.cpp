// The sound instructions: the wave sample, the sound channels, the mixer library's
// volumes, faders and voice sliders. The state they act on is Sound's (sound.cpp).
#include <string>

#include "base/cp932.h"
#include "formats/cell_text.h"
#include "machine/handler_util.h"
#include "machine/library_dispatch.h"
#include "machine/machine.h"
#include "machine/text_expand.h"
#include "sound/sound.h"

namespace m32vn {
namespace {

// Channel numbers come straight from script operands, and Sound::channel() indexes its array
// without a check, so a number has to pass this test before it reaches Sound. With four channels,
// 0 to 3 pass; -1 and 4 don't.
bool ValidChannel(int ch) { return ch >= 0 && ch < Sound::kChannels; }
// Keeps the low byte, so any operand lands inside the 256-entry sample table and no slot number
// needs refusing: 256 becomes 0, 300 becomes 44 and -1 becomes 255.
int SlotOf(int32_t v) { return static_cast<uint8_t>(v); }

// Reads a channel number; an out-of-range one skips the rest of the command.
#define M32VN_CHANNEL(var)             \
  const int32_t var = e.m.ReadValue(); \
  if (!ValidChannel(var)) return SkipInstruction(e.m)

// Handles opcode 0x061. The file name is expanded before the lookup, so scripts can build it from
// text substitutions.
Flow LoadWav(Engine& e) {
  // The slot gets a statement of its own because operands must be taken in the order the script
  // stores them, slot first and name second.
  const int slot = SlotOf(e.m.ReadValue());
  const std::string name = ExpandText(e.m, e.m.ReadString());
  // A negative result is the failure sign. Here it stops the script, whereas the channel loaders
  // further down answer the same sign with a yield.
  return e.sound().LoadSample(slot, name) < 0 ? Flow::kStopped : Flow::kContinue;
}

// Handles opcode 0x062, which uses the one-sample-at-a-time path rather than a channel.
Flow PlayWav(Engine& e) {
  // Read before the call rather than inside it: C++ leaves the order of evaluating arguments open,
  // so two reads in one argument list could swap slot and flags.
  const int slot = SlotOf(e.m.ReadValue());
  // The bool result is dropped on purpose of flow: a sample that did not start, for instance
  // because flag 16 found another one playing, is no error and the script goes on.
  e.sound().PlayFallback(slot, e.m.ReadValue());
  return Flow::kContinue;
}

Flow StopWav(Engine& e) {
  e.sound().StopFallback();
  return Flow::kContinue;
}

// Sets the rule that fallback plays are measured against. It is stored in Sound and stays in force
// until the next call.
Flow WavPriority(Engine& e) {
  // Taken into a local first so that mode is certain to be read ahead of threshold; only one read
  // is left in the argument list below.
  const int32_t mode = e.m.ReadValue();
  e.sound().SetPriority(mode, e.m.ReadValue());
  return Flow::kContinue;
}

// Gives a channel the sound of an already loaded slot. With a bad channel the macro returns before
// the slot operand is read and skips over it, so the next instruction is still found at the right
// place.
Flow SetSample(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().SetChannelSample(ch, SlotOf(e.m.ReadValue()));
  return Flow::kContinue;
}

// Loads a file into a channel without starting it; a play sub-command has to follow. LoadPlay does
// both in one go.
Flow DsLoad(Engine& e) {
  M32VN_CHANNEL(ch);
  const std::string name = ExpandText(e.m, e.m.ReadString());
  // The slot follows the name in the operand list, so it can only be read after the string, though
  // LoadChannel takes it last as well.
  const int slot = SlotOf(e.m.ReadValue());
  // A failed load ends the time slice instead of the script. All operands have been read by now,
  // so execution resumes at the next instruction.
  return e.sound().LoadChannel(ch, name, slot) < 0 ? Flow::kYield : Flow::kContinue;
}

// Plays at a base volume of the channel's own, fixed at full (65535). The slider and character
// forms below differ only in the volume type and argument they pass.
Flow DsPlay(Engine& e) {
  M32VN_CHANNEL(ch);
  // Each declarator is a full step of its own, so loop is read before priority even though both
  // share a line. The same holds for the other paired reads in this file.
  const int32_t loop = e.m.ReadValue(), priority = e.m.ReadValue();
  e.sound().PlayChannel(ch, loop, priority, kOwnVolume, 65535);
  return Flow::kContinue;
}

// One body serves the slider and the character form. The template argument becomes the volume
// type, and the last operand is then either a slider number or a character number, which
// Sound::BaseVolume can tell apart only by that type.
template <VolumeBase kType>
Flow DsPlayWith(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t loop = e.m.ReadValue(), priority = e.m.ReadValue();
  // The single read left in the argument list is the last operand, so the open order of argument
  // evaluation cannot disturb the sequence.
  e.sound().PlayChannel(ch, loop, priority, kType, e.m.ReadValue());
  return Flow::kContinue;
}

Flow DsStop(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().StopChannel(ch);
  return Flow::kContinue;
}

// Stops everything the channel commands may have started, whichever path is in use.
Flow DsStopAll(Engine& e) {
  // Without an active device path, sounds go through the fallback path, whose voice belongs to no
  // particular channel number here, so it is stopped separately. While the path is active this
  // step is left out, and a sample started by opcode 0x062 is not stopped by it.
  if (e.sound().state() != Sound::DeviceState::kActive) e.sound().StopFallback();
  for (int ch = 0; ch < Sound::kChannels; ++ch) e.sound().StopChannel(ch);
  return Flow::kContinue;
}

Flow DsRelease(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().ReleaseChannel(ch);
  return Flow::kContinue;
}

// Unlike the single release, this takes no operand, so there is no channel to check; the loop
// bounds keep the numbers valid.
Flow DsReleaseAll(Engine& e) {
  for (int ch = 0; ch < Sound::kChannels; ++ch) e.sound().ReleaseChannel(ch);
  return Flow::kContinue;
}

// Folds the three device states into a yes or no: kActive gives 1, while not initialised and
// disabled both give 0. The enum's own numbers (-1, 0, 1) must not be handed to scripts, as they
// would read as nearly the opposite.
Flow DsIsActive(Engine& e) {
  e.m.vars.Set(e.m.ReadVarIndex(), e.sound().state() == Sound::DeviceState::kActive ? 1 : 0);
  return Flow::kContinue;
}

// The result of opening the device is not passed on and a failure does not stop the script. A
// script that needs to know asks with sub-command 41 afterwards.
Flow DsInit(Engine& e) {
  e.sound().InitDevice();
  return Flow::kContinue;
}

Flow DsExit(Engine& e) {
  e.sound().ExitDevice();
  return Flow::kContinue;
}

// The variable comes first in the operand list, so both operands are read before the channel is
// checked. That is why the skipping macro isn't used: a bad channel still has to write 0 to the
// variable.
Flow DsLength(Engine& e) {
  const int32_t var = e.m.ReadVarIndex(), ch = e.m.ReadValue();
  // Only the low 32 bits of the 64-bit length fit a variable. A length of 4,294,967,301 ms would
  // read as 5, and anything from 2,147,483,648 ms up to the wrap shows as a negative number.
  e.m.vars.Set(var, ValidChannel(ch) ? static_cast<int32_t>(e.sound().ChannelLengthMs(ch) & 0xFFFFFFFFu) : 0);
  return Flow::kContinue;
}

// Follows the same pattern as DsLength: an out-of-range channel is reported as not playing rather
// than skipped.
Flow DsIsPlaying(Engine& e) {
  const int32_t var = e.m.ReadVarIndex(), ch = e.m.ReadValue();
  // The range test must stay on the left of the &&, since it keeps ChannelIsPlaying from being
  // called with a number outside 0 to 3.
  e.m.vars.Set(var, ValidChannel(ch) && e.sound().ChannelIsPlaying(ch) ? 1 : 0);
  return Flow::kContinue;
}

// A channel's stored volume or its fader's level.
enum class ChannelLevel { kVolume, kFader };

// Returns a reference, so the setter and the getter can share it and one template covers both the
// stored volume and the fader. The reference is into the channel itself; a write through it
// changes the live state at once.
uint32_t& LevelOf(SoundChannel& c, ChannelLevel which) {
  return which == ChannelLevel::kVolume ? c.storedVolume : c.fader.value;
}

// Stored before the check.
template <ChannelLevel kWhich>
Flow SetChannelVolume(Engine& e) {
  // A bad channel leaves here with nothing stored and no message; only a bad value is treated as
  // an error.
  M32VN_CHANNEL(ch);
  // Going through uint32_t turns negative operands into large numbers, so the single upper check
  // below catches both ends: -1 becomes 4,294,967,295 and fails just as 65,536 does.
  const int64_t v = static_cast<uint32_t>(e.m.ReadValue());
  SoundChannel& c = e.sound().channel(ch);
  LevelOf(c, kWhich) = static_cast<uint32_t>(v);
  if (v > 65535) {
    e.ReportError(Sjis(kWhich == ChannelLevel::kVolume ? "_mixer_set_dsound_vol の値が高すぎますす"
                                                       : "_mixer_set_dsound_fader_vol の値が高すぎますす"));
    // Reporting alone would let the script run on, so the machine is stopped as well and the flow
    // result says so to the caller. ApplyChannelVolume is not reached, so the refused value is not
    // applied here.
    e.StopMachine();
    return Flow::kStopped;
  }
  // Storing the number has no effect on a voice by itself; this call carries the change over to
  // the channel.
  e.sound().ApplyChannelVolume(ch);
  return Flow::kContinue;
}

// Reads back what the matching setter stored, or, for the fader, wherever a running fade has moved
// it by now.
template <ChannelLevel kWhich>
Flow GetChannelVolume(Engine& e) {
  M32VN_CHANNEL(ch);
  SoundChannel& c = e.sound().channel(ch);
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(LevelOf(c, kWhich)));
  return Flow::kContinue;
}

// Sets up a fade and returns at once. The fader then moves with the timer ticks, so the script
// goes on while the sound fades.
Flow SetFade(Engine& e) {
  M32VN_CHANNEL(ch);
  const int32_t step = e.m.ReadValue(), interval = e.m.ReadValue();
  // The step stays signed because its sign gives the direction; the interval is a count of ticks
  // and is passed unsigned. A step of -655 every tick would take a full fader from 65535 to near 0
  // in 100 ticks.
  e.sound().channel(ch).fader.SetFade(step, static_cast<uint32_t>(interval));
  return Flow::kContinue;
}

// The rule is kept in the fader apart from step and interval, so it can be set before or after
// SetFade. It matters when a step would pass a limit.
Flow SetFadeEnd(Engine& e) {
  M32VN_CHANNEL(ch);
  e.sound().channel(ch).fader.endRule = static_cast<uint32_t>(e.m.ReadValue());
  return Flow::kContinue;
}

// Loads and starts a sound in one command, choosing between streaming and loading whole. Both ways
// take their volume from a voice slider.
Flow LoadPlay(Engine& e) {
  // The stream flag is stored ahead of the channel, so it must be read before the macro. Were the
  // macro first, it would take the flag for the channel number.
  const int32_t stream = e.m.ReadValue();
  M32VN_CHANNEL(ch);
  const std::string name = ExpandText(e.m, e.m.ReadString());
  const int slot = SlotOf(e.m.ReadValue());
  const int32_t loop = e.m.ReadValue(), priority = e.m.ReadValue();
  // This is the last operand. From here on every return leaves the script at the next instruction,
  // whether the load works or not.
  const int32_t slider = e.m.ReadValue();
  Sound& s = e.sound();
  // Streaming needs both the flag to be exactly 1 and an active device path; otherwise the file is
  // loaded whole. On the streaming way, StreamChannel gets loop as a bool that is true only for 1,
  // and priority goes unused.
  if (stream == 1 && s.state() == Sound::DeviceState::kActive)
    return s.StreamChannel(ch, name, slot, loop == 1, slider) < 0 ? Flow::kYield : Flow::kContinue;
  // A failed load must return before PlayChannel, or the command would go on to play whatever the
  // channel holds.
  if (s.LoadChannel(ch, name, slot) < 0) return Flow::kYield;
  s.PlayChannel(ch, loop, priority, kSliderVolume, slider);
  return Flow::kContinue;
}

Flow OggExit(Engine&) { return Flow::kContinue; }  // every decoder frees its own state

// --- volume sub-commands -----------------------------------------------------------------

// The names the setters' messages carry.
constexpr char kSetCddaVol[] = "_set_cdda_vol", kSetCddaFader[] = "_set_cdda_fader_vol";
// These are named arrays because a string literal can't be a template argument, while the address
// of a constant with static storage can. SetTargetValue takes them that way to put the right
// command name in its message.
constexpr char kMainVol[] = "_mixer_set_main_vol", kMainFader[] = "_mixer_set_main_fader_vol";
constexpr char kCdVol[] = "_mixer_set_cdda_vol", kCdFader[] = "_mixer_set_cdda_fader_vol";
constexpr char kMidiVol[] = "_mixer_set_midi_vol", kMidiFader[] = "_mixer_set_midi_fader_vol";
constexpr char kWaveVol[] = "_mixer_set_wave_vol", kWaveFader[] = "_mixer_set_wave_fader_vol";
constexpr VolumeTargetId kMain = VolumeTargetId::kMain, kCd = VolumeTargetId::kCd, kMidi = VolumeTargetId::kMidi,
                         kWave = VolumeTargetId::kWave;

// Level or fader of a target, stored before the check; kExtra operands follow, unused.
template <VolumeTargetId kId, bool kFader, const char* kName, int kExtra>
Flow SetTargetValue(Engine& e) {
  // As with the channel setters, the unsigned cast makes a negative operand fail the upper check.
  const uint32_t v = static_cast<uint32_t>(e.m.ReadValue());
  // The operands still have to be consumed although their values are dropped; otherwise the next
  // instruction would be read from the middle of this one. It runs before the range check for the
  // same reason.
  for (int i = 0; i < kExtra; ++i) e.m.ReadValue();
  VolumeTarget& t = e.sound().target(kId);
  (kFader ? t.fader.value : t.level) = v;
  // The limit is 65535 for levels too, though full level is 1000. A level of 1500 therefore passes
  // and is stored as 1500; the clamping happens when it is applied.
  if (v > 65535) return e.Fatal(Sjis(std::string(kName) + " の値が高すぎますす"));
  // While the program is inactive the value is only kept in the target, and the line itself isn't
  // touched from here.
  if (e.sound().active()) e.sound().ApplyTarget(kId);
  return Flow::kContinue;
}

// The first variable gets the level or fader, the kExtra ones after it get 0. The legacy CD form
// has one extra.
template <VolumeTargetId kId, bool kFader, int kExtra>
Flow GetTargetValue(Engine& e) {
  const VolumeTarget& t = e.sound().target(kId);
  e.m.vars.Set(e.m.ReadVarIndex(), static_cast<int32_t>(kFader ? t.fader.value : t.level));
  // The extra variables are written, not just skipped, so a script never finds an old value in
  // them.
  for (int i = 0; i < kExtra; ++i) e.m.vars.Set(e.m.ReadVarIndex(), 0);
  return Flow::kContinue;
}

// Step and interval; the legacy CD form has an unused operand after each.
template <VolumeTargetId kId, bool kLegacy>
Flow SetTargetFade(Engine& e) {
  // Each operand is read in its own statement because the legacy form puts an unused one between
  // step and interval. With operands 5, 0, 10, 0 the legacy form gives step 5 and interval 10; the
  // plain form gets the same from 5, 10.
  const int32_t step = e.m.ReadValue();
  if (kLegacy) e.m.ReadValue();
  const int32_t interval = e.m.ReadValue();
  if (kLegacy) e.m.ReadValue();
  e.sound().target(kId).fader.SetFade(step, static_cast<uint32_t>(interval));
  return Flow::kContinue;
}

// Sub-commands 5 and 20 are the same instantiation for the CD target, so they set one shared rule
// and the later call wins.
template <VolumeTargetId kId>
Flow SetTargetFadeEnd(Engine& e) {
  e.sound().target(kId).fader.endRule = static_cast<uint32_t>(e.m.ReadValue());
  return Flow::kContinue;
}

// The variable is read first and kept, since the slot comes second in the operand list and the
// result is only known after it.
Flow WavLength(Engine& e) {
  const int32_t var = e.m.ReadVarIndex();
  e.m.vars.Set(var, static_cast<int32_t>(e.sound().SampleLengthMs(SlotOf(e.m.ReadValue()))));
  return Flow::kContinue;
}

// The configuration block: methods at cells 0, 5, 10, 15 and restore flags after each.
Flow InitVolume(Engine& e) {
  // Taken as a variable index, not a value: the operand names the first cell of the block, and the
  // rest are found by offset.
  const int32_t block = e.m.ReadVarIndex();
  // The loop counter doubles as the target id, so the block's order (main, CD, MIDI, wave) must
  // match the order of VolumeTargetId.
  for (int t = 0; t < 4; ++t) {
    VolumeTarget& target = e.sound().target(static_cast<VolumeTargetId>(t));
    // For MIDI, t is 2, so the method comes from cell 10 and the restore flag from cell 11. The
    // index is widened to 64 bits first so that a large block number can't overflow in the sum.
    target.method = e.m.vars.Get(int64_t{block} + 5 * t);
    // Only exactly 1 turns restoring on; any other number in the cell counts as off.
    target.restore = e.m.vars.Get(int64_t{block} + 5 * t + 1) == 1;
  }
  // Must come after the loop, as it works from the methods and flags just stored. It also resets
  // levels and channel volumes, so a script has to set its own volumes after this command.
  e.sound().InitVolumeControl();
  return Flow::kContinue;
}

// A slider number above 6 is refused with a box and ends the time slice.
std::optional<int> SliderOf(Engine& e) {
  // Consumes just the slider operand. The callers read their remaining operands themselves before
  // they act on an empty result, so a refused number doesn't leave the script position inside the
  // instruction.
  const int32_t i = e.m.ReadValue();
  // Negative numbers are refused along with those above 6, which keeps the unchecked index in
  // Sound::slider() within its seven entries.
  if (i >= 0 && i < Sound::kSliders) return i;
  e.ReportError(Sjis("ミキサースライダーの数が異常です"));
  return std::nullopt;
}

Flow SliderVar(Engine& e) {
  auto i = SliderOf(e);
  // Read even when the slider was refused; returning first would leave this operand to be taken
  // for the next instruction.
  const int32_t var = e.m.ReadVarIndex();
  if (!i) return Flow::kYield;
  // Stores the index of the variable, not its present value, so the slider follows later changes
  // the script makes to that cell.
  e.sound().slider(*i).cell = var;
  return Flow::kContinue;
}

Flow SliderKind(Engine& e) {
  auto i = SliderOf(e);
  const int32_t kind = e.m.ReadValue();
  if (!i) return Flow::kYield;
  e.sound().slider(*i).kind = kind;
  return Flow::kContinue;
}

// Sets the text shown beside a slider. It is expanded when the command runs, so later changes to
// what it was built from don't alter the label.
Flow SliderLabel(Engine& e) {
  auto i = SliderOf(e);
  std::string text = ExpandText(e.m, e.m.ReadString());
  if (!i) return Flow::kYield;
  // Cut to 127 bytes, never inside a character.
  if (text.size() > 127) {
    // Cutting by bytes may split a two-byte character: with 126 single-byte characters followed by
    // a two-byte one, the text is 128 bytes long and the cut keeps only the first half of the last
    // character.
    text.resize(127);
    // Index 126 is the last byte left after the cut. If it is a lead byte, its second half is
    // gone, so it is dropped too and the label ends up 126 bytes long.
    if (IsLeadAt(text, 126)) text.pop_back();
  }
  e.sound().slider(*i).label = std::move(text);
  return Flow::kContinue;
}

// Sets which character numbers the slider speaks for, used when a channel plays with the character
// volume type. Ranges may overlap; the first slider that holds the number gives the volume.
Flow SliderRange(Engine& e) {
  auto i = SliderOf(e);
  // Both bounds are read before the refusal is acted on, and both are stored together below, so a
  // refused slider changes neither.
  const int32_t low = e.m.ReadValue(), high = e.m.ReadValue();
  if (!i) return Flow::kYield;
  e.sound().slider(*i).low = low;
  e.sound().slider(*i).high = high;
  return Flow::kContinue;
}

#undef M32VN_CHANNEL

// Volume sub-commands (0 to 32, 48 to 51) and sound-channel sub-commands (33 to 47, 52 to 59);
// the volume dialog (8) comes with the settings dialogs.
// clang-format off
const SubcommandInfo kMixerLib[] = {
    {0, "_set_cdda_vol", "VV", &SetTargetValue<kCd, false, kSetCddaVol, 1>, {"level, ignored", "Sets the CD level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)\nignored: not read"}},
    {1, "_get_cdda_vol", "RR", &GetTargetValue<kCd, false, 1>, {"var, var", "Reads the CD level", "var: a variable: the first gets the CD level, 0-1000, the second 0"}},
    {2, "_set_cdda_fader_vol", "VV", &SetTargetValue<kCd, true, kSetCddaFader, 1>, {"fader, ignored", "Sets the CD fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)\nignored: not read"}},
    {3, "_get_cdda_fader_vol", "RR", &GetTargetValue<kCd, true, 1>, {"var, var", "Reads the CD fader", "var: a variable: the first gets the CD fader, 0-65535, the second 0"}},
    {4, "_set_cdda_fade_ex", "VVVV", &SetTargetFade<kCd, true>, {"step, ignored, interval, ignored", "Sets the CD fade step and interval", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\nignored: not read\ninterval: timer ticks between steps; 0 stops fading"}},
    {5, "_set_cdda_fade_end", "V", &SetTargetFadeEnd<kCd>, {"rule", "Sets what ends the CD fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the CD stops, other values keep fading"}},
    {6, "_get_wav_length", "RV", &WavLength, {"var, slot", "Reads a sample's length in milliseconds", "var: a variable: gets the length in milliseconds, 0 when the slot holds no wave image with a plain 44-byte header\nslot: the sample slot, 0-255"}},
    {7, "_init_volume", "R", &InitVolume, {"block", "Sets up volume control from a settings block", "block: the first of 17 variables: 0 main method, 1 main restore, 5 CD method, 6 CD restore, 10 MIDI method, 11 MIDI restore, 15 wave method, 16 wave restore (method 0 automatic; restore 1 puts the system's levels back on leaving)"}},
    {9, "_mixer_set_main_vol", "V", &SetTargetValue<kMain, false, kMainVol, 0>, {"level", "Sets the main mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {10, "_mixer_get_main_vol", "R", &GetTargetValue<kMain, false, 0>, {"var", "Reads the main mixer level", "var: a variable: gets the level, 0-1000"}},
    {11, "_mixer_set_main_fader_vol", "V", &SetTargetValue<kMain, true, kMainFader, 0>, {"fader", "Sets the main mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {12, "_mixer_get_main_fader_vol", "R", &GetTargetValue<kMain, true, 0>, {"var", "Reads the main mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {13, "_mixer_set_main_fade", "VV", &SetTargetFade<kMain, false>, {"step, interval", "Sets the main mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {14, "_mixer_set_main_fade_end", "V", &SetTargetFadeEnd<kMain>, {"rule", "Sets what ends the main mixer fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and CD, MIDI and samples stops, other values keep fading"}},
    {15, "_mixer_set_cdda_vol", "V", &SetTargetValue<kCd, false, kCdVol, 0>, {"level", "Sets the CD mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {16, "_mixer_get_cdda_vol", "R", &GetTargetValue<kCd, false, 0>, {"var", "Reads the CD mixer level", "var: a variable: gets the level, 0-1000"}},
    {17, "_mixer_set_cdda_fader_vol", "V", &SetTargetValue<kCd, true, kCdFader, 0>, {"fader", "Sets the CD mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {18, "_mixer_get_cdda_fader_vol", "R", &GetTargetValue<kCd, true, 0>, {"var", "Reads the CD mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {19, "_mixer_set_cdda_fade", "VV", &SetTargetFade<kCd, false>, {"step, interval", "Sets the CD mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {20, "_set_cdda_fade_end2", "V", &SetTargetFadeEnd<kCd>, {"rule", "Sets what ends the CD fade (a second sub-command for it)", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the CD stops, other values keep fading"}},
    {21, "_mixer_set_midi_vol", "V", &SetTargetValue<kMidi, false, kMidiVol, 0>, {"level", "Sets the MIDI mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {22, "_mixer_get_midi_vol", "R", &GetTargetValue<kMidi, false, 0>, {"var", "Reads the MIDI mixer level", "var: a variable: gets the level, 0-1000"}},
    {23, "_mixer_set_midi_fader_vol", "V", &SetTargetValue<kMidi, true, kMidiFader, 0>, {"fader", "Sets the MIDI mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {24, "_mixer_get_midi_fader_vol", "R", &GetTargetValue<kMidi, true, 0>, {"var", "Reads the MIDI mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {25, "_mixer_set_midi_fade", "VV", &SetTargetFade<kMidi, false>, {"step, interval", "Sets the MIDI mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {26, "_mixer_set_midi_fade_end", "V", &SetTargetFadeEnd<kMidi>, {"rule", "Sets what ends the MIDI mixer fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and MIDI stops, other values keep fading"}},
    {27, "_mixer_set_wave_vol", "V", &SetTargetValue<kWave, false, kWaveVol, 0>, {"level", "Sets the wave mixer level", "level: per-mille, 0-1000 (up to 65535 accepted, clamping at full; larger or negative values stop the script)"}},
    {28, "_mixer_get_wave_vol", "R", &GetTargetValue<kWave, false, 0>, {"var", "Reads the wave mixer level", "var: a variable: gets the level, 0-1000"}},
    {29, "_mixer_set_wave_fader_vol", "V", &SetTargetValue<kWave, true, kWaveFader, 0>, {"fader", "Sets the wave mixer fader", "fader: 0-65535, scales the level (65535 full; larger or negative values stop the script)"}},
    {30, "_mixer_get_wave_fader_vol", "R", &GetTargetValue<kWave, true, 0>, {"var", "Reads the wave mixer fader", "var: a variable: gets the fader, 0-65535"}},
    {31, "_mixer_set_wave_fade", "VV", &SetTargetFade<kWave, false>, {"step, interval", "Sets the wave mixer fade", "step: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {32, "_mixer_set_wave_fade_end", "V", &SetTargetFadeEnd<kWave>, {"rule", "Sets what ends the wave mixer fade", "rule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the sample played without channels stops, other values keep fading"}},
    {33, "_dsound_set_sample", "VV", &SetSample, {"channel, slot", "Puts a sample into a sound channel", "channel: the sound channel, 0-3 (others are ignored)\nslot: the sample slot whose sound it takes (low byte, 0-255)"}},
    {34, "_dsound_load", "VSV", &DsLoad, {"channel, file_name, slot", "Loads a sound file into a channel", "channel: 0-3\nfile_name: a .wav, .ogg or WA1 file, loose or in the archive\nslot: the sample slot 0-255 it is kept in"}},
    {35, "_dsound_play", "VVV", &DsPlay, {"channel, loop, priority", "Plays a sound channel", "channel: 0-3\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device (scripts pass 0)"}},
    {36, "_dsound_stop", "V", &DsStop, {"channel", "Stops a sound channel", "channel: the sound channel, 0-3 (others are ignored)"}},
    {37, "_dsound_stop_all", "", &DsStopAll, {"", "Stops all sound channels"}},
    {38, "_dsound_release", "V", &DsRelease, {"channel", "Releases a sound channel", "channel: the sound channel, 0-3 (others are ignored); a channel loaded from a file also frees its sample slot"}},
    {39, "_dsound_release_all", "", &DsReleaseAll, {"", "Releases all sound channels"}},
    {40, "_wav_set_priority", "VV", &WavPriority, {"mode, threshold", "Sets the sample priority rule", "mode: 0 a sample plays when its priority is at least the threshold, 1 only when equal, other values never\nthreshold: the priority compared"}},
    {41, "_dsound_is_active", "R", &DsIsActive, {"var", "Reads whether the sound device is active", "var: a variable: 1 when the sound device is started, else 0"}},
    {42, "_dsound_init", "", &DsInit, {"", "Starts the sound device"}},
    {43, "_dsound_get_length", "RV", &DsLength, {"var, channel", "Reads a channel's length in milliseconds", "var: a variable: gets the length in milliseconds (low 32 bits)\nchannel: the sound channel, 0-3 (others are ignored)"}},
    {44, "_dsound_is_playing", "RV", &DsIsPlaying, {"var, channel", "Reads whether a channel plays", "var: a variable: 1 while the channel plays, else 0\nchannel: the sound channel, 0-3 (others are ignored)"}},
    {45, "_dsound_exit", "", &DsExit, {"", "Stops the sound device"}},
    {46, "_dsound_play_slider", "VVVV", &DsPlayWith<kSliderVolume>, {"channel, loop, priority, slider", "Plays a channel at a voice slider's volume", "channel: the sound channel, 0-3 (others are ignored)\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device\nslider: the voice slider, 0-6, whose variable gives the volume (65535 when none is bound)"}},
    {47, "_dsound_play_char", "VVVV", &DsPlayWith<kCharacterVolume>, {"channel, loop, priority, character_number", "Plays a channel at a character's voice volume", "channel: the sound channel, 0-3 (others are ignored)\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device\ncharacter_number: the first voice slider whose character range holds it gives the volume (65535 when none)"}},
    {48, "_set_voice_slider_var", "VR", &SliderVar, {"slider, var", "Binds a voice slider to a variable", "slider: the voice slider, 0-6 (above 6 shows an error)\nvar: the variable that holds its value, 0-65535"}},
    {49, "_set_voice_slider_kind", "VV", &SliderKind, {"slider, kind", "Sets a voice slider's kind", "slider: the voice slider, 0-6\nkind: 0 a voice slider, 1 mirrors the main level, 2 the CD level, 3 the MIDI level, 4 the wave level"}},
    {50, "_set_voice_slider_label", "VS", &SliderLabel, {"slider, text", "Sets a voice slider's label", "slider: the voice slider, 0-6\ntext: expanded; shown beside it in the volume dialog (up to 127 bytes)"}},
    {51, "_set_voice_slider_range", "VVV", &SliderRange, {"slider, low, high", "Sets a voice slider's range", "slider: the voice slider, 0-6\nlow: the first character number it covers, -1 none\nhigh: the last character number it covers, -1 none"}},
    {52, "_mixer_set_dsound_vol", "VV", &SetChannelVolume<ChannelLevel::kVolume>, {"channel, value", "Sets a channel's volume", "channel: the sound channel, 0-3 (others are ignored)\nvalue: the channel volume kept for _mixer_get_dsound_vol, 0-65535 (larger or negative values stop the script); what is heard follows the base volume and the fader only"}},
    {53, "_mixer_get_dsound_vol", "VR", &GetChannelVolume<ChannelLevel::kVolume>, {"channel, var", "Reads a channel's volume", "channel: the sound channel, 0-3 (others are ignored)\nvar: a variable: gets the channel volume, 0-65535"}},
    {54, "_mixer_set_dsound_fader_vol", "VV", &SetChannelVolume<ChannelLevel::kFader>, {"channel, value", "Sets a channel's fader", "channel: the sound channel, 0-3 (others are ignored)\nvalue: the fader, 0-65535, scales the channel's volume (larger or negative values stop the script)"}},
    {55, "_mixer_get_dsound_fader_vol", "VR", &GetChannelVolume<ChannelLevel::kFader>, {"channel, var", "Reads a channel's fader", "channel: the sound channel, 0-3 (others are ignored)\nvar: a variable: gets the fader, 0-65535"}},
    {56, "_dsound_set_fade", "VVV", &SetFade, {"channel, step, interval", "Sets a channel's fade", "channel: the sound channel, 0-3 (others are ignored)\nstep: added to the fader every interval (negative fades down), the fader kept to 0-65535\ninterval: timer ticks between steps; 0 stops fading"}},
    {57, "_dsound_set_fade_end", "VV", &SetFadeEnd, {"channel, rule", "Sets what ends a channel's fade", "channel: the sound channel, 0-3 (others are ignored)\nrule: what happens when a step would take the fader past 0 or 65535: 0 fading stops, 1 fading stops and the channel stops, other values keep fading"}},
    {58, "_dsound_load_play", "VVSVVVV", &LoadPlay, {"stream, channel, file_name, slot, loop, priority, slider", "Loads and plays a sound file, streamed if asked", "stream: 1 streams a large file while it plays (with the sound device started), other values load it whole\nchannel: the sound channel, 0-3 (others are ignored)\nfile_name: a .wav, .ogg or WA1 file, loose or in the archive (expanded)\nslot: the sample slot 0-255 it is kept in\nloop: 1 repeats until stopped, 0 plays once\npriority: compared with the threshold of _wav_set_priority when there is no sound device\nslider: the voice slider, 0-6, whose variable gives the volume"}},
    {59, "_ogg_exit", "", &OggExit, {"", "Unloads the Ogg decoder"}},
};
// clang-format on

// clang-format off
const OpcodeInfo kRows[] = {
    {0x061, "_load_wav", "VS", &LoadWav, {"slot, file_name", "Loads a wave file into a sample slot", "slot: the sample slot, 0-255 (low byte)\nfile_name: a .wav, .ogg or WA1 file, loose or in the archive (expanded)"}},
    {0x062, "_play_wav", "VV", &PlayWav, {"slot, flags", "Plays a sample", "slot: the sample slot, 0-255 (low byte)\nflags: bits: 8 loops, 16 leaves a playing sample alone instead of replacing it; others have no effect"}},
    {0x063, "_stop_wav", "", &StopWav, {"", "Stops the sample"}},
    {0x0E1, "_mixer_lib", "", &RunLibrary, {"", "Library of volume, mixer and sound channel commands"}, kMixerLib, "mixer lib"},
};
// clang-format on

}  // namespace

// The span points at a constant table with static storage, so it stays valid for the whole run.
// The mixer sub-commands aren't rows of their own: they hang from the 0x0E1 row, and a new one
// belongs in kMixerLib.
std::span<const OpcodeInfo> SoundOpcodes() { return kRows; }

}  // namespace m32vn
