/*
 * Turns a text of "key = value" lines into an ordered list of pairs and back, and converts the
 * pairs it knows to and from typed settings. Load reads a file through Parse, the Read functions
 * pick known keys out with Get, the Write functions put them back with Set, and Save renders the
 * whole list with Text. Since Set edits an existing key in place, unknown keys and the order of
 * the entries outlast a round trip.
 */
#include "shell/settings.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.h"

namespace m32vn {
namespace {

// The result is a view into the caller's text. Only the back loses '\r', which is what a CRLF file
// leaves at the end of each line.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

}  // namespace

SettingsFile SettingsFile::Parse(std::string_view text) {
  SettingsFile f;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = Trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    // Only the first '=' splits the line, so "a = b=c" gives the key "a" and the value "b=c".
    const size_t eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    const std::string_view key = Trim(line.substr(0, eq));
    if (!key.empty()) f.Set(key, std::string(Trim(line.substr(eq + 1))));
  }
  return f;
}

std::string SettingsFile::Text() const {
  std::string out = "# m32vn settings of this game (m32vn --save-settings writes this file)\n";
  for (const auto& [k, v] : entries_) out += k + " = " + v + "\n";
  return out;
}

std::optional<std::string> SettingsFile::Get(std::string_view key) const {
  for (const auto& [k, v] : entries_)
    if (k == key) return v;
  return std::nullopt;
}

void SettingsFile::Set(std::string_view key, std::string value) {
  for (auto& [k, v] : entries_)
    if (k == key) {
      v = std::move(value);
      return;
    }
  entries_.emplace_back(std::string(key), std::move(value));
}

std::optional<SettingsFile> SettingsFile::Load(const std::filesystem::path& file, std::string& why) {
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return SettingsFile();
  std::ifstream in(file, std::ios::binary);
  std::ostringstream s;
  if (!in || !(s << in.rdbuf())) {
    why = "cannot read " + file.string();
    return std::nullopt;
  }
  return Parse(s.str());
}

std::string SettingsFile::Save(const std::filesystem::path& file) const {
  std::error_code ec;
  // Save's result comes from the write alone, which cannot succeed in a folder that is still
  // missing.
  std::filesystem::create_directories(file.parent_path(), ec);
  const std::string text = Text();
  return WriteFileAtomically(file, {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
}

// Stops at the first value that is not valid; the keys handled before it have already changed `d`.
// A missing key leaves its field alone.
std::optional<std::string> ReadDisplaySettings(const SettingsFile& file, DisplaySettings& d) {
  if (auto v = file.Get("fullscreen")) {
    if (*v == "on" || *v == "yes" || *v == "1") d.fullscreen = true;
    else if (*v == "off" || *v == "no" || *v == "0") d.fullscreen = false;
    else return "fullscreen takes on or off, not \"" + *v + "\"";
  }
  if (auto v = file.Get("scale")) {
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    // strtol stops at the first character it cannot use, so "90%" is refused through *end. A
    // number too big for a long comes back as LONG_MAX and fails the range.
    if (v->empty() || *end != 0 || n < 10 || n > 1000)
      return "scale takes a percentage from 10 to 1000, not \"" + *v + "\"";
    d.scalePercent = static_cast<int>(n);
  }
  if (auto v = file.Get("filter")) {
    auto f = ParseScaleFilter(*v);
    if (!f) return "filter takes sharp, nearest, linear or integer, not \"" + *v + "\"";
    d.filter = *f;
  }
  if (auto v = file.Get("volume")) {
    char* end = nullptr;
    const long n = std::strtol(v->c_str(), &end, 10);
    // The empty check matters here: strtol gives 0 for an empty value with nothing left over, and
    // 0 is a valid volume.
    if (v->empty() || *end != 0 || n < 0 || n > 100)
      return "volume takes a percentage from 0 to 100, not \"" + *v + "\"";
    d.volumePercent = static_cast<int>(n);
  }
  return std::nullopt;
}

// Sets all four keys, defaults included. virtualClock and replay are not stored.
void WriteDisplaySettings(const DisplaySettings& d, SettingsFile& file) {
  file.Set("fullscreen", d.fullscreen ? "on" : "off");
  file.Set("scale", std::to_string(d.scalePercent));
  file.Set("filter", ScaleFilterName(d.filter));
  file.Set("volume", std::to_string(d.volumePercent));
}

FontFiles ReadFontFiles(const SettingsFile& file, const std::filesystem::path& folder) {
  FontFiles f;
  auto read = [&](const char* key, std::string& into) {
    auto v = file.Get(key);
    if (!v || v->empty()) return;
    const std::filesystem::path p(*v);
    into = (p.is_relative() ? folder / p : p).string();
  };
  read("font-gothic", f.gothic);
  read("font-mincho", f.mincho);
  return f;
}

std::string ReadSoundfont(const SettingsFile& file, const std::filesystem::path& folder) {
  auto v = file.Get("soundfont");
  if (!v || v->empty()) return "";
  const std::filesystem::path p(*v);
  return (p.is_relative() ? folder / p : p).string();
}

void WriteFontFiles(const FontFiles& f, SettingsFile& file) {
  if (!f.gothic.empty()) file.Set("font-gothic", f.gothic);
  if (!f.mincho.empty()) file.Set("font-mincho", f.mincho);
}

}  // namespace m32vn
