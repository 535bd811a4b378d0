/*
 * Sends pages and choices as JSON lines over a local socket and, if a Speaker was given, reads
 * them aloud. Page and Choice first pass the text on to the next sink, then convert it from CP932
 * and hand it to Send and Say. FilePlayed only notes a sound's name, which the next page carries.
 * Without a connection Send and Say do nothing, so the callers need not check.
 */
#include "shell/text_stream.h"

#include <dlfcn.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "base/cp932.h"

namespace m32vn {

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    // Unsigned, because a UTF-8 byte above 0x7F may be negative as a char and would then pass for
    // a control character.
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", u);
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// speech-dispatcher's C interface, as far as it is used: open a connection in single
// mode, say a text at the "text" priority, cancel, close.
namespace {

// Whether speech-dispatcher runs: its socket is there (or the environment names where it
// listens). Asking the library otherwise would start the server or fail slowly.
bool SpeechServerRuns() {
  if (const char* address = std::getenv("SPEECHD_ADDRESS"); address != nullptr && *address != 0) return true;
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime == nullptr || *runtime == 0) return false;
  std::error_code ec;
  return std::filesystem::exists(std::filesystem::path(runtime) / "speech-dispatcher" / "speechd.sock", ec);
}

}  // namespace

// A step that fails returns with connection_ still null, which makes ok() false and Say do
// nothing. A library that was loaded stays so until the destructor.
Speaker::Speaker() {
  if (!SpeechServerRuns()) return;
  library_ = dlopen("libspeechd.so.2", RTLD_NOW | RTLD_LOCAL);
  if (library_ == nullptr) return;
  using Open = void* (*)(const char*, const char*, const char*, int);
  auto open = reinterpret_cast<Open>(dlsym(library_, "spd_open"));
  say_ = reinterpret_cast<int (*)(void*, int, const char*)>(dlsym(library_, "spd_say"));
  cancel_ = reinterpret_cast<int (*)(void*)>(dlsym(library_, "spd_cancel"));
  close_ = reinterpret_cast<void (*)(void*)>(dlsym(library_, "spd_close"));
  if (open == nullptr || say_ == nullptr || cancel_ == nullptr || close_ == nullptr) return;
  constexpr int kSingleMode = 0;
  connection_ = open("m32vn", "main", nullptr, kSingleMode);
}

Speaker::~Speaker() {
  // The connection goes first: close_ points into the library that dlclose may unload.
  if (connection_ != nullptr) close_(connection_);
  if (library_ != nullptr) dlclose(library_);
}

void Speaker::Say(const std::string& utf8) {
  if (connection_ == nullptr) return;
  constexpr int kTextPriority = 3;
  // Cancelling first keeps texts from queueing up when the player turns pages faster than they are
  // read.
  cancel_(connection_);
  say_(connection_, kTextPriority, utf8.c_str());
}

TextStream::~TextStream() {
  if (socket_ >= 0) ::close(socket_);
}

bool TextStream::Connect(const std::string& path, std::string& why) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // One byte has to stay free for the closing NUL, which the zeroed address supplies. On Linux
  // sun_path has 108 bytes, so the longest path is 107.
  if (path.empty() || path.size() >= sizeof address.sun_path) {
    why = "the socket path \"" + path + "\" is empty or too long";
    return false;
  }
  std::memcpy(address.sun_path, path.c_str(), path.size());
  socket_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket_ < 0 || ::connect(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // The message is built before the close, which could change errno.
    why = "nothing listens on " + path + ": " + std::strerror(errno);
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    return false;
  }
  return true;
}

void TextStream::Send(const std::string& json) {
  if (socket_ < 0) return;
  const std::string line = json + "\n";
  size_t sent = 0;
  while (sent < line.size()) {
    // A reader that went away closes the stream; it never stops the game.
    const ssize_t n = ::send(socket_, line.data() + sent, line.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) {
      ::close(socket_);
      socket_ = -1;
      return;
    }
    sent += static_cast<size_t>(n);
  }
}

void TextStream::Page(const std::string& cp932) {
  if (next_ != nullptr) next_->Page(cp932);
  const std::string text = Cp932ToUtf8(cp932);
  // With a voice the line reads {"type":"page","text":"...","voice":"..."}; without one the voice
  // key is left out.
  Send("{\"type\":\"page\",\"text\":" + JsonString(text) +
       (voice_.empty() ? std::string() : ",\"voice\":" + JsonString(voice_)) + "}");
  // A sound belongs to one page only, so the next page does not repeat its name.
  voice_.clear();
  if (speaker_) speaker_->Say(text);
}

void TextStream::Choice(const std::vector<std::string>& itemsCp932) {
  if (next_ != nullptr) next_->Choice(itemsCp932);
  std::string items, spoken;
  for (const std::string& it : itemsCp932) {
    const std::string text = Cp932ToUtf8(it);
    items += (items.empty() ? "" : ",") + JsonString(text);
    spoken += (spoken.empty() ? "" : ". ") + text;
  }
  Send("{\"type\":\"choice\",\"items\":[" + items + "]}");
  if (speaker_) speaker_->Say(spoken);
}

// The last file started before a page wins, whatever its channel.
void TextStream::FilePlayed(int, const std::string& nameCp932) { voice_ = Cp932ToUtf8(nameCp932); }

}  // namespace m32vn
