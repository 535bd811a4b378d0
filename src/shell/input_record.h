// A record of the player's input: what --record writes and --replay plays. It is an
// input file of the headless backend (one "PASS EVENT ARGS" line per message) with a
// header of comment lines naming the record's version, the start options and the hashes
// of the game's files, so a record and the log are a bug report without the game.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace m32vn {

// The input line of an event, "" for messages a record does not keep (the debug
// windows', the player's own window resizes).
std::string InputLineOf(uint64_t pass, const InputEvent& ev);

class InputRecorder {
 public:
  InputRecorder(std::filesystem::path file, std::vector<std::string> options, uint64_t gameHash);
  // Between passes: the messages that follow belong to the next pass.
  void Pass() { ++passes_; }
  void Note(const InputEvent& ev);
  // A message dropped unread, due at `pass`.
  void NoteDropped(const InputEvent& ev, uint64_t pass);
  // What was typed into a dialog's field (code page 932), kept as a text line.
  void NoteTyped(const std::string& cp932);
  // The answer to a message box or dialog.
  void NoteAnswer(BoxResult r);
  // A record begun during a run, in its pass `pass` (the run's count), starts from a
  // snapshot of the engine, the file of this name beside the record.
  void StartsFrom(const std::string& snapshotName, uint64_t pass);
  // Written whole, atomically; "" or why.
  std::string Save() const;
  const std::filesystem::path& file() const { return file_; }

 private:
  std::filesystem::path file_;
  std::vector<std::string> lines_;
  uint64_t passes_ = 0;
  size_t headerLines_ = 0;
  uint64_t firstPass_ = 0;  // the run's pass that is the record's pass 0
};

struct RecordHeader {
  std::vector<std::string> options;
  std::optional<uint64_t> gameHash;
  std::string snapshot;  // the snapshot it starts from, beside it ("" from the start)
};
// The header of a record's text; nothing when it is no record.
std::optional<RecordHeader> ReadRecordHeader(const std::string& text);

}  // namespace m32vn
