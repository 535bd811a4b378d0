// The MIDI file reader on arbitrary bytes: it refuses or gives events in time order,
// each system-exclusive message inside the bytes kept for it, never more events than
// the limit, and a length that reaches the last event.
#include <cstdint>
#include <cstdlib>

#include "formats/midi_synth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  MidiTune tune;
  if (!ReadMidiTune(std::span(data, size), 44100, tune)) return 0;
  if (tune.events.size() > kMaxMidiEvents) std::abort();
  int64_t last = 0;
  for (const MidiEvent& ev : tune.events) {
    if (ev.frame < last || !(ev.status & 0x80) || ev.data1 > 0x7F || ev.data2 > 0x7F) std::abort();
    if (ev.status == 0xF0 && uint64_t{ev.sysexAt} + ev.sysexSize > tune.sysex.size()) std::abort();
    last = ev.frame;
  }
  if (tune.lengthFrames < last) std::abort();
  return 0;
}
