/*
 * Finds font files for CP932 face names through fontconfig, opens them with FreeType and turns
 * character codes into one-bit glyph cells. Open gives a FontId, an index into faces_ with a pixel
 * height, and the measuring and drawing methods work from that id. Resolved names, opened files,
 * sizes and finished glyphs are kept after first use, failures among them, so a missing font is
 * not searched for again and again. A face of -1 means no font: it still has metrics and advances,
 * but its cells are blank. FixedPitchFaces stands apart and lists installed families for a script
 * to choose from.
 */
#include "text/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SIZES_H

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <set>
#include <utility>

#include "base/cp932.h"

namespace m32vn {
namespace {

// Ties a face name scripts ask for to the family that stands in for it. The kind also selects
// which file from the options, gothic or mincho, replaces the fontconfig lookup.
struct BuiltinFace {
  const char* name;    // UTF-8
  const char* family;  // the fontconfig family it maps to
  FaceClass kind;
};
constexpr BuiltinFace kBuiltinFaces[] = {
    {"ＭＳ ゴシック", "IPAGothic", FaceClass::kGothic},
    {"ＭＳ Ｐゴシック", "IPAPGothic", FaceClass::kGothic},
    {"ＭＳ 明朝", "IPAMincho", FaceClass::kMincho},
    {"ＭＳ Ｐ明朝", "IPAPMincho", FaceClass::kMincho},
};

// The table is in UTF-8, so the CP932 name is converted before comparing. Only an exact match
// counts. The result points into the constant table, or is null for other faces.
const BuiltinFace* FindBuiltin(std::string_view faceCp932) {
  const std::string utf8 = Cp932ToUtf8(faceCp932);
  for (const BuiltinFace& b : kBuiltinFaces)
    if (utf8 == b.name) return &b;
  return nullptr;
}

// The first code point of UTF-8 text, or 0.
char32_t FirstCodePoint(const std::string& s) {
  if (s.empty()) return 0;
  // Reading past the end gives 0 bits, so a sequence cut short yields some code point instead of
  // reading outside the string.
  const auto b = [&](size_t i) { return i < s.size() ? static_cast<uint8_t>(s[i]) & 0x3F : 0; };
  const uint8_t c = static_cast<uint8_t>(s[0]);
  if (c < 0x80) return c;
  if (c < 0xE0) return (c & 0x1F) << 6 | b(1);
  // Three-byte example: E3 80 80 gives 3 << 12 with two zero parts, which is U+3000.
  if (c < 0xF0) return (c & 0x0F) << 12 | b(1) << 6 | b(2);
  return (c & 0x07) << 18 | b(1) << 12 | b(2) << 6 | b(3);
}

// A code above 0xFF is a double-byte character with its lead byte on top, so 0x8140 becomes the
// bytes 81 40. A failed conversion gives 0 and so falls under the same blank rule as control
// codes.
char32_t ToUnicode(uint16_t code) {
  std::string bytes;
  if (code > 0xFF) bytes.push_back(static_cast<char>(code >> 8));
  bytes.push_back(static_cast<char>(code & 0xFF));
  const auto utf8 = Cp932ToUtf8Strict(bytes);
  const char32_t cp = utf8 ? FirstCodePoint(*utf8) : 0;
  // Codes without a character, and control codes, draw as a blank of their width.
  if (cp < 0x20) return code > 0xFF ? U'\u3000' : U' ';
  return cp;
}

// Resolves links and dot segments so that two spellings of one file compare equal. If that fails
// the path is used as given.
std::string Canonical(const std::string& path) {
  std::error_code ec;
  const auto c = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : c.string();
}

// Thickens every row to the right: each pixel ORed with its n left neighbours.
void Embolden(GlyphCell& g, int n) {
  for (int32_t y = 0; y < g.height; ++y) {
    uint8_t* row = g.bits.data() + static_cast<size_t>(y) * g.pitch;
    // Each pass must shift the untouched row. Shifting the row being changed would add the shifts
    // up, and n = 2 would smear by 3 pixels.
    std::vector<uint8_t> src(row, row + g.pitch);
    // Bits pushed out of one byte enter the top of the next: with s = 1, the bytes 01 00 become 01
    // 80. What passes the end of the row is lost, which is why Glyph widens the cell first.
    for (int s = 1; s <= n; ++s)
      for (int32_t i = 0; i < g.pitch; ++i)
        row[i] |= static_cast<uint8_t>(src[i] >> s | (i > 0 ? src[i - 1] << (8 - s) : 0));
  }
}

}  // namespace

std::string GothicFaceName() { return Sjis("ＭＳ ゴシック"); }
std::string MinchoFaceName() { return Sjis("ＭＳ 明朝"); }

FaceClass ClassOfFace(std::string_view faceCp932) {
  const BuiltinFace* b = FindBuiltin(faceCp932);
  return b ? b->kind : FaceClass::kOther;
}

// The lead byte goes into the high half, so the bytes 82 A0 give code 0x82A0 and length 2.
// Double-byte codes are therefore above 0xFF, the test Rasterise uses to tell full-width
// characters from half-width ones.
CharCode NextChar(std::string_view text) {
  if (text.empty()) return {};
  const uint8_t lead = static_cast<uint8_t>(text[0]);
  // A lead byte at the very end (or before the terminator) stands alone rather than
  // swallowing what follows.
  if (IsLeadByte(lead) && text.size() > 1 && text[1] != '\0')
    return {static_cast<uint16_t>(lead << 8 | static_cast<uint8_t>(text[1])), 2};
  return {lead, 1};
}

// The files in builtinFiles must already have gone through Canonical, because they are compared as
// plain strings with this face's canonical path. Faces that already serve under the built-in names
// are left out this way.
bool ListableFace(const InstalledFace& face, const std::vector<std::string>& builtinFiles) {
  if (!face.outline || face.family.empty() || face.family[0] == '@') return false;
  // Fontconfig gives 90 to dual-width faces and 100 to monospaced ones. Both pass, since a face
  // with half-width and full-width characters counts as fixed pitch here.
  if (face.spacing < 90) return false;  // proportional
  const std::string file = Canonical(face.file);
  return std::none_of(builtinFiles.begin(), builtinFiles.end(), [&](const std::string& b) { return b == file; });
}

// Owns one open FreeType face and must be destroyed while the library is still alive. A copy would
// release the same handle twice, so faces are held through unique_ptr.
struct FontLibrary::Face {
  FT_Face face = nullptr;
  std::string file;
  struct Size {
    FT_Size size = nullptr;
    Metrics metrics;
  };
  // One entry for each pixel height used so far. A null size means FreeType could not set that
  // height; the metrics are filled in all the same.
  std::map<int32_t, Size> sizes;
  ~Face() {
    if (face != nullptr) FT_Done_Face(face);  // also releases the sizes
  }
};

namespace {
// Fontconfig's configuration and font list: loading them reads and parses the whole
// configuration and every cache file, so it is done once for the process, on the first
// lookup, and only read afterwards (fontconfig's lookups may run on several threads).
// Null when fontconfig cannot be set up.
FcConfig* SystemFonts() {
  // A local static is initialised once even if several threads arrive together. The configuration
  // stays owned here, so callers must not destroy it.
  static const std::unique_ptr<FcConfig, void (*)(FcConfig*)> config(FcInitLoadConfigAndFonts(), [](FcConfig* c) {
    if (c != nullptr) FcConfigDestroy(c);
  });
  return config.get();
}
}  // namespace

FontLibrary::FontLibrary(FontOptions options) : options_(std::move(options)) {
  // With a null library OpenFile refuses every file, so text is measured but drawn blank.
  if (FT_Init_FreeType(&ft_) != 0) ft_ = nullptr;
}

FontLibrary::~FontLibrary() {
  // The faces must go first: FT_Done_FreeType frees the library with its faces, and a later
  // FT_Done_Face would touch freed memory.
  faces_.clear();
  if (ft_ != nullptr) FT_Done_FreeType(ft_);
}

// Lines are remembered by their full text, so a repeated message appears once while the same
// trouble with another file is still told.
void FontLibrary::Warn(const std::string& line) {
  if (warned_[line]) return;
  warned_[line] = true;
  if (options_.warn) options_.warn(line);
  else std::fprintf(stderr, "%s\n", line.c_str());
}

FaceFile FontLibrary::Resolve(std::string_view faceCp932) {
  const BuiltinFace* builtin = FindBuiltin(faceCp932);
  if (builtin != nullptr) {
    const std::string& file = builtin->kind == FaceClass::kGothic ? options_.gothicFile : options_.minchoFile;
    // A file from the options is returned without entering resolved_. DefaultFace relies on this:
    // it empties the option for a moment and gets fontconfig's answer instead.
    if (!file.empty()) return {file, 0};
  }
  const std::string family = builtin ? builtin->family : Cp932ToUtf8(faceCp932);
  // Each name is looked up once; the answer does not change while the process runs.
  const std::string key = family + (builtin != nullptr ? "\x01" : "\x02");
  if (auto it = resolved_.find(key); it != resolved_.end()) return it->second;
  return resolved_[key] = Lookup(family, builtin != nullptr);
}

FaceFile FontLibrary::Lookup(const std::string& family, bool builtin) {
  FcConfig* const fc = SystemFonts();
  if (fc == nullptr) return {};
  // A named family first; a family fontconfig does not know, or one without Japanese,
  // gives way to a Japanese fixed-pitch face.
  for (int attempt = 0; attempt < 2; ++attempt) {
    FcPattern* pat = FcPatternCreate();
    // The second attempt leaves the family out, so language and fixed pitch alone decide the
    // match.
    if (attempt == 0 && !family.empty())
      FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
    // A built-in family is first asked for without a pitch, since two of them are proportional and
    // a monospace request would speak against them.
    if (!builtin || attempt == 1) FcPatternAddInteger(pat, FC_SPACING, FC_MONO);
    FcConfigSubstitute(fc, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    FcPattern* match = FcFontMatch(fc, pat, &result);
    FcPatternDestroy(pat);
    if (match == nullptr) continue;
    FcLangSet* langs = nullptr;
    FcChar8* file = nullptr;
    int index = 0;
    // FcFontMatch returns the closest font, not necessarily a fitting one, so the language has to
    // be tested here. A difference of territory alone still counts as Japanese.
    const bool japanese = FcPatternGetLangSet(match, FC_LANG, 0, &langs) == FcResultMatch &&
                          FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
    FaceFile found;
    if (japanese && FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
      FcPatternGetInteger(match, FC_INDEX, 0, &index);
      // The file string belongs to the match, so it is copied into found before the match is
      // destroyed.
      found = {reinterpret_cast<const char*>(file), index};
    }
    FcPatternDestroy(match);
    if (!found.path.empty()) return found;
  }
  return {};
}

// Gives the face's index in faces_, or -1. Failures are stored too, so a bad file is tried once.
// The index is part of the key because one collection file can hold several faces.
int32_t FontLibrary::OpenFile(const FaceFile& file) {
  if (file.path.empty() || ft_ == nullptr) return -1;
  const std::string key = file.path + "#" + std::to_string(file.index);
  if (auto it = facesByFile_.find(key); it != facesByFile_.end()) return it->second;
  auto face = std::make_unique<Face>();
  face->file = file.path;
  int32_t id = -1;
  // A face that opens but has only fixed bitmap sizes is refused as well; the unique_ptr then
  // closes it on return.
  if (FT_New_Face(ft_, file.path.c_str(), file.index, &face->face) == 0 && FT_IS_SCALABLE(face->face)) {
    // Characters are looked up by the code points ToUnicode makes, so the Unicode character map
    // has to be the selected one.
    FT_Select_Charmap(face->face, FT_ENCODING_UNICODE);
    id = static_cast<int32_t>(faces_.size());
    faces_.push_back(std::move(face));
  }
  facesByFile_[key] = id;
  return id;
}

int32_t FontLibrary::DefaultFace() {
  // Here -2 means not tried yet, while -1 means tried and nothing found, so the search and its
  // warnings run once.
  if (defaultFace_ != -2) return defaultFace_;
  const FaceFile file = Resolve(GothicFaceName());
  defaultFace_ = OpenFile(file);
  if (defaultFace_ < 0 && !options_.gothicFile.empty()) {
    Warn("m32vn: the font file \"" + file.path + "\" cannot be read; using the default face");
    // With the option emptied, Resolve passes on to fontconfig. The setting is put back
    // afterwards.
    const std::string keep = std::exchange(options_.gothicFile, "");
    defaultFace_ = OpenFile(Resolve(GothicFaceName()));
    options_.gothicFile = keep;
  }
  if (defaultFace_ < 0) Warn("m32vn: no Japanese font found; text will not be drawn");
  return defaultFace_;
}

int32_t FontLibrary::HalfWidthFace() {
  if (halfWidthFace_ != -2) return halfWidthFace_;
  // Set before the option is looked at, so an unset half-width face is settled as -1 and not asked
  // about again.
  halfWidthFace_ = -1;
  const std::string& want = options_.halfWidthFace;
  if (want.empty()) return halfWidthFace_;
  std::error_code ec;
  FaceFile file;
  // The option may be a file path or a family name, and an existing file wins. No Japanese support
  // is asked of it, since it only draws codes 0x20 to 0x7E.
  if (std::filesystem::is_regular_file(want, ec)) {
    file.path = want;
  } else if (FcConfig* const fc = SystemFonts(); fc != nullptr) {
    FcPattern* pat = FcPatternCreate();
    FcPatternAddString(pat, FC_FAMILY, reinterpret_cast<const FcChar8*>(want.c_str()));
    FcConfigSubstitute(fc, pat, FcMatchPattern);
    FcDefaultSubstitute(pat);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(fc, pat, &result)) {
      FcChar8* path = nullptr;
      if (FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
        file.path = reinterpret_cast<const char*>(path);
      FcPatternGetInteger(match, FC_INDEX, 0, &file.index);
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pat);
  }
  halfWidthFace_ = OpenFile(file);
  if (halfWidthFace_ < 0) Warn("m32vn: the half-width face \"" + want + "\" cannot be used; each face's own is used");
  return halfWidthFace_;
}

bool FontLibrary::HasGlyph(FontId font, uint16_t code) {
  const int32_t half = code >= 0x20 && code <= 0x7E ? HalfWidthFace() : -1;
  const int32_t face = half >= 0 ? half : font.face;
  if (face < 0) return false;
  // FreeType gives glyph index 0 for a character the face lacks. A code without a character is
  // tested as the blank that ToUnicode puts in its place.
  return FT_Get_Char_Index(faces_[face]->face, ToUnicode(code)) != 0;
}

// The height is clamped to at least 1. The face is remembered by name alone, so two heights of one
// name share a face and differ only in the id. The face is -1 only if the default face is missing
// too.
FontId FontLibrary::Open(std::string_view faceCp932, int32_t pixelHeight) {
  const FontId size{-1, std::clamp(pixelHeight, 1, kMaxPixelHeight)};
  const std::string name(faceCp932);
  if (auto it = facesByName_.find(name); it != facesByName_.end()) return {it->second, size.pixelHeight};
  const FaceFile file = Resolve(faceCp932);
  int32_t face = OpenFile(file);
  if (face < 0) {
    if (!file.path.empty()) Warn("m32vn: the font file \"" + file.path + "\" cannot be read; using the default face");
    face = DefaultFace();
  }
  facesByName_[name] = face;
  return {face, size.pixelHeight};
}

std::string FontLibrary::FileOf(FontId font) const {
  return font.face >= 0 && font.face < static_cast<int32_t>(faces_.size()) ? faces_[font.face]->file : "";
}

// Creates the FreeType size on first use and keeps it in the face. Rasterise depends on that side
// effect, not just on the returned numbers.
FontLibrary::Metrics FontLibrary::MetricsOf(FontId font) {
  if (font.face < 0) return {font.pixelHeight, font.pixelHeight};
  Face& f = *faces_[font.face];
  auto it = f.sizes.find(font.pixelHeight);
  if (it == f.sizes.end()) {
    Face::Size s;
    if (FT_New_Size(f.face, &s.size) == 0) {
      // FT_Set_Pixel_Sizes changes the active size of the face, so the new one is activated first;
      // otherwise another height's size would be altered.
      FT_Activate_Size(s.size);
      if (FT_Set_Pixel_Sizes(f.face, 0, font.pixelHeight) != 0) s.size = nullptr;
    }
    // The line runs from the face's ascender to its descender, which for Japanese faces is
    // the em square: a 16-pixel font has 16-pixel lines, as the faces these stand in for.
    const int64_t em = f.face->units_per_EM > 0 ? f.face->units_per_EM : 1000;
    // Rounds to the nearest pixel. With 1000 units to the em, ascender 880, descender -120 and
    // height 16, the ascent is 14580 / 1000 = 14 and the line is 16500 / 1000 = 16.
    const auto scale = [&](int64_t units) { return static_cast<int32_t>((units * font.pixelHeight + em / 2) / em); };
    const int64_t line = int64_t{f.face->ascender} - f.face->descender;
    if (s.size == nullptr || line <= 0) s.metrics = {font.pixelHeight, font.pixelHeight};
    else s.metrics = {scale(f.face->ascender), scale(line)};
    it = f.sizes.emplace(font.pixelHeight, s).first;
  }
  return it->second.metrics;
}

int32_t FontLibrary::LineHeight(FontId font) { return MetricsOf(font).height; }

GlyphCell FontLibrary::Rasterise(FontId font, uint16_t code) {
  const Metrics m = MetricsOf(font);
  GlyphCell g;
  g.height = m.height;
  // Used when no glyph can be loaded: full-width characters take the whole height and half-width
  // ones half of it, rounded up, so height 15 gives 8.
  g.advance = code > 0xFF ? font.pixelHeight : (font.pixelHeight + 1) / 2;
  // Half-width characters from the half-width face when one is asked for, on the line
  // (height and baseline) of the face itself.
  int32_t drawFace = font.face;
  if (code >= 0x20 && code <= 0x7E && font.face >= 0 && HalfWidthFace() >= 0) {
    drawFace = HalfWidthFace();
    // Without this call the sizes[] access below would insert an entry with a null size, and
    // MetricsOf would later take it for a finished one.
    MetricsOf({drawFace, font.pixelHeight});  // makes its size
  }
  FT_Face face = drawFace >= 0 ? faces_[drawFace]->face : nullptr;
  FT_Size size = face ? faces_[drawFace]->sizes[font.pixelHeight].size : nullptr;
  // One face serves several heights, and whichever was used last is still active, so the size is
  // activated before each load.
  const bool loaded = size != nullptr && FT_Activate_Size(size) == 0 &&
                      FT_Load_Glyph(face, FT_Get_Char_Index(face, ToUnicode(code)),
                                    FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME) == 0;
  // The advance comes in 64ths of a pixel and is rounded: 544, or 8.5 pixels, becomes 576 >> 6 =
  // 9.
  if (loaded) g.advance = std::max<int32_t>(0, static_cast<int32_t>((face->glyph->advance.x + 32) >> 6));
  g.width = g.advance;
  g.pitch = (g.width + 7) / 8;
  g.bits.assign(static_cast<size_t>(g.pitch) * g.height, 0);
  if (!loaded) return g;
  const FT_GlyphSlot slot = face->glyph;
  const FT_Bitmap& bm = slot->bitmap;
  if (bm.pixel_mode != FT_PIXEL_MODE_MONO) return g;
  for (unsigned r = 0; r < bm.rows; ++r) {
    // The ascent is the baseline's row and bitmap_top the height of the glyph above it. With
    // ascent 14 and top 12, the first bitmap row lands on row 2.
    const int32_t y = m.ascent - slot->bitmap_top + static_cast<int32_t>(r);
    if (y < 0 || y >= g.height) continue;
    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
    for (unsigned c = 0; c < bm.width; ++c) {
      const int32_t x = slot->bitmap_left + static_cast<int32_t>(c);
      // The cell is only as wide as the advance, so ink hanging over either side is cut off here,
      // as rows outside the line are above.
      if (x < 0 || x >= g.width || !(src[c / 8] >> (7 - c % 8) & 1)) continue;
      // The leftmost pixel is the highest bit: x = 10 sets 0x20 in the row's second byte.
      g.bits[static_cast<size_t>(y) * g.pitch + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return g;
}

const GlyphCell& FontLibrary::Glyph(FontId font, uint16_t code, int boldColumns) {
  boldColumns = std::clamp(boldColumns, 0, 3);
  // Packs the code into the low 16 bits, then the bold columns, the height from bit 20 and the
  // face from bit 40. Adding 1 to the face turns -1 into 0, so blank cells get keys of their own.
  const uint64_t key = static_cast<uint64_t>(font.face + 1) << 40 | static_cast<uint64_t>(font.pixelHeight) << 20 |
                       static_cast<uint64_t>(boldColumns) << 16 | code;
  if (auto it = cache_.find(key); it != cache_.end()) return it->second;
  // A bold glyph starts from the plain one, fetched through this same method and so cached as
  // well. It is copied into g before the bold version is stored.
  GlyphCell g = boldColumns == 0 ? Rasterise(font, code) : Glyph(font, code, 0);
  if (boldColumns > 0) {
    // Widen the raster by the bold columns, then thicken.
    GlyphCell wide = g;
    // Only the raster grows; the advance keeps its plain value. An advance of 8 with one bold
    // column gives width 9 and a pitch of 2 bytes.
    wide.width = g.advance + boldColumns;
    wide.pitch = (wide.width + 7) / 8;
    wide.bits.assign(static_cast<size_t>(wide.pitch) * wide.height, 0);
    for (int32_t y = 0; y < g.height; ++y)
      std::copy_n(g.bits.begin() + static_cast<ptrdiff_t>(y) * g.pitch, g.pitch,
                  wide.bits.begin() + static_cast<ptrdiff_t>(y) * wide.pitch);
    Embolden(wide, boldColumns);
    g = std::move(wide);
  }
  return cache_.emplace(key, std::move(g)).first->second;
}

std::vector<std::string> FontLibrary::FixedPitchFaces(size_t limit) {
  std::vector<std::string> names;
  FcConfig* const fc = SystemFonts();
  if (fc == nullptr) return names;
  // Both files are made canonical here, as ListableFace expects.
  const std::vector<std::string> builtin = {Canonical(Resolve(GothicFaceName()).path),
                                            Canonical(Resolve(MinchoFaceName()).path)};
  FcPattern* pat = FcPatternCreate();
  FcPatternAddString(pat, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_OUTLINE, FC_FILE, nullptr);
  FcFontSet* set = FcFontList(fc, pat, objects);
  std::set<std::string> seen;
  for (int i = 0; set != nullptr && i < set->nfont; ++i) {
    InstalledFace f;
    FcChar8* s = nullptr;
    FcBool outline = FcFalse;
    if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &s) == FcResultMatch) f.family = reinterpret_cast<char*>(s);
    if (FcPatternGetString(set->fonts[i], FC_FILE, 0, &s) == FcResultMatch) f.file = reinterpret_cast<char*>(s);
    FcPatternGetInteger(set->fonts[i], FC_SPACING, 0, &f.spacing);
    if (FcPatternGetBool(set->fonts[i], FC_OUTLINE, 0, &outline) == FcResultMatch) f.outline = outline == FcTrue;
    if (!ListableFace(f, builtin)) continue;
    // Names are handed out in CP932, so a family that cannot be written in it is skipped, as is
    // one of 256 bytes or more.
    const auto name = Utf8ToCp932Strict(f.family);
    if (name && name->size() < 256) seen.insert(*name);
  }
  if (set != nullptr) FcFontSetDestroy(set);
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pat);
  // The set has removed duplicates and sorted the names by bytes, so the limit keeps the first
  // ones in that order, not the first that fontconfig reported.
  for (const std::string& n : seen) {
    if (names.size() >= limit) break;
    names.push_back(n);
  }
  return names;
}

}  // namespace m32vn
