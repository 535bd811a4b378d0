// Fonts for Japanese text: face names as scripts give them (code page 932) resolved to
// font files through fontconfig, faces opened with FreeType at pixel heights, and a cache
// of rasterised glyph cells. Knows nothing of the engine: the glyph renderer and the
// message window sit on top of it.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct FT_LibraryRec_;
struct _FcConfig;

namespace m32vn {

// Glyphs are never rasterised taller than this: nothing useful fits a mask that large,
// and a script asking for a huge size must not cost unbounded memory or time.
constexpr int32_t kMaxPixelHeight = 1024;

// The face names scripts use for the two built-in faces, as code page 932 bytes.
std::string GothicFaceName();  // "ＭＳ ゴシック", also the fallback face
std::string MinchoFaceName();  // "ＭＳ 明朝"

// Which override a face name is subject to.
enum class FaceClass { kGothic, kMincho, kOther };
FaceClass ClassOfFace(std::string_view faceCp932);

struct FontOptions {
  // Font files replacing what the gothic and mincho names map to (empty: fontconfig).
  std::string gothicFile;
  std::string minchoFile;
  // A face for the half-width characters (0x20-0x7E) of every face: a font file, or a
  // fontconfig family name ("DejaVu Sans"); empty: each face's own. A translation asks
  // for a proportional one so that Latin text reads well.
  std::string halfWidthFace;
  // Receives each warning as one line; null writes it to stderr.
  std::function<void(std::string_view line)> warn;
};

// A face at one pixel height, as handed out by FontLibrary. Cheap to copy.
struct FontId {
  int32_t face = -1;         // index into the library's open faces; -1 draws nothing
  int32_t pixelHeight = 16;  // the em height in pixels
  bool operator==(const FontId&) const = default;
};

// One character's cell: advance x line height, 1 bit per pixel with the leftmost pixel in
// bit 7, rows padded to whole bytes. Pixels of the glyph outside its cell are dropped.
struct GlyphCell {
  int32_t advance = 0;  // the cell width, the pen's step
  int32_t height = 0;   // the font's line height
  int32_t width = 0;    // columns held (advance plus the bold columns)
  int32_t pitch = 0;    // bytes per row
  std::vector<uint8_t> bits;
  bool Pixel(int32_t x, int32_t y) const {
    return x >= 0 && y >= 0 && x < width && y < height &&
           (bits[static_cast<size_t>(y) * pitch + x / 8] >> (7 - x % 8) & 1);
  }
};

// A character of code page 932 text: one byte, or a lead byte and its trail byte.
struct CharCode {
  uint16_t code = 0;  // the byte, or lead << 8 | trail
  int bytes = 0;      // 0 at the end of the text
};
CharCode NextChar(std::string_view text);

// A face file found for a name: the path, the face inside it, and whether it covers Japanese.
struct FaceFile {
  std::string path;
  int index = 0;
};

// A fixed-pitch Japanese face the system has, as the enumeration sees it.
struct InstalledFace {
  std::string family;  // UTF-8
  int spacing = 0;     // fontconfig spacing: 0 proportional, 90 dual, 100 mono, 110 char cell
  bool outline = false;
  std::string file;
};
// Whether a face may be listed: an outline font, fixed pitch (mono, dual or char cell),
// not a vertical-writing "@" face, not what the built-in names already stand for.
bool ListableFace(const InstalledFace& face, const std::vector<std::string>& builtinFiles);

class FontLibrary {
 public:
  explicit FontLibrary(FontOptions options = {});
  ~FontLibrary();
  FontLibrary(const FontLibrary&) = delete;
  FontLibrary& operator=(const FontLibrary&) = delete;

  // The file a face name draws with, before opening it (empty path: no font found).
  FaceFile Resolve(std::string_view faceCp932);
  // The face at a pixel height. An unusable file falls back to the default face (the
  // gothic one) with one warning; with no usable font at all the result draws nothing
  // but still measures (full-width cells are the height square, others half as wide).
  FontId Open(std::string_view faceCp932, int32_t pixelHeight);
  // The file an open face was read from ("" for the empty face).
  std::string FileOf(FontId font) const;

  int32_t LineHeight(FontId font);
  // The cell of one character; boldColumns > 0 also thickens it to the right by that many
  // pixels (each pixel ORed with its boldColumns left neighbours). Cached.
  const GlyphCell& Glyph(FontId font, uint16_t code, int boldColumns = 0);
  int32_t Advance(FontId font, uint16_t code) { return Glyph(font, code).advance; }

  // Installed fixed-pitch Japanese faces as code page 932 names, sorted, at most limit.
  std::vector<std::string> FixedPitchFaces(size_t limit = 64);

  // Whether the face (or the half-width face) has a glyph for the character.
  bool HasGlyph(FontId font, uint16_t code);

  void ClearCache() { cache_.clear(); }
  size_t CachedGlyphs() const { return cache_.size(); }

 private:
  struct Face;
  struct Metrics {
    int32_t ascent = 0, height = 0;
  };
  FaceFile Lookup(const std::string& family, bool builtin);  // through fontconfig
  int32_t OpenFile(const FaceFile& file);                    // -1 when unusable
  int32_t DefaultFace();
  int32_t HalfWidthFace();
  Metrics MetricsOf(FontId font);
  GlyphCell Rasterise(FontId font, uint16_t code);
  void Warn(const std::string& line);

  FontOptions options_;
  ::FT_LibraryRec_* ft_ = nullptr;
  std::map<std::string, FaceFile> resolved_;  // family and kind -> what fontconfig found
  std::vector<std::unique_ptr<Face>> faces_;
  std::map<std::string, int32_t> facesByFile_;  // "path#index" -> face, -1 unusable
  std::map<std::string, int32_t> facesByName_;  // code page 932 name -> face
  std::map<std::string, bool> warned_;
  int32_t defaultFace_ = -2;  // -2 not resolved yet
  int32_t halfWidthFace_ = -2;
  std::unordered_map<uint64_t, GlyphCell> cache_;  // face, height, bold columns, code
};

}  // namespace m32vn
