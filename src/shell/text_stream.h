// The text as a stream for tools outside the game (dictionaries, screen readers): each
// page, each choice's items and the sound file started with the page, as JSON lines on a
// local socket (--texthook=unix:PATH), and each page read aloud through speech-dispatcher
// (--speak). Both are the player's, off unless asked for; a reader that is not there
// costs one warning.
#pragma once
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sound/sound.h"
#include "text/message.h"

namespace m32vn {

// Reads text aloud through speech-dispatcher, loaded when first needed so that a
// machine without it runs as before.
class Speaker {
 public:
  Speaker();
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;
  bool ok() const { return connection_ != nullptr; }
  // Stops what is being read and reads the text (UTF-8).
  void Say(const std::string& utf8);

 private:
  void* library_ = nullptr;
  void* connection_ = nullptr;
  int (*say_)(void*, int, const char*) = nullptr;
  int (*cancel_)(void*) = nullptr;
  void (*close_)(void*) = nullptr;
};

class TextStream final : public TextSink, public SoundWatcher {
 public:
  // `next` (may be null) gets every page too: the plain text hook.
  explicit TextStream(TextSink* next) : next_(next) {}
  ~TextStream() override;
  TextStream(const TextStream&) = delete;
  TextStream& operator=(const TextStream&) = delete;

  // Connects to a listening local socket; false with the reason.
  bool Connect(const std::string& path, std::string& why);
  void Speak(std::unique_ptr<Speaker> speaker) { speaker_ = std::move(speaker); }

  void Page(const std::string& cp932) override;
  void Choice(const std::vector<std::string>& itemsCp932) override;
  void FilePlayed(int channel, const std::string& nameCp932) override;

 private:
  void Send(const std::string& json);
  TextSink* next_;
  int socket_ = -1;
  std::unique_ptr<Speaker> speaker_;
  std::string voice_;  // the sound file started since the last page (UTF-8)
};

// A string as a JSON string literal.
std::string JsonString(const std::string& utf8);

}  // namespace m32vn
