// m32vntool sprites list STORE [--header FILE] [--chips]
//                  extract STORE -o DIR [--header FILE] [--chips] [--palette PICTURE]
//                  pack DIR -o STORE [--header FILE] [--chips] [--capacity BYTES]
//
// A store is a pair of files: the 16-byte header and the data (the block's entry table
// and pictures). STORE names the data file; the header is STORE.hdr unless --header
// names it. Sprite entries do not say their depth: the tool takes raw sprites whose size
// fits three bytes a pixel as 24-bit, and keyed sprites whose runs only fit 24-bit rows.
//
// extract writes NNNN.png for every picture (8-bit ones as palette PNGs, transparent
// pixels in the key's index or colour) and store.txt, one line per picture:
// "number key depth file". pack reads store.txt back, or without it takes the PNGs of
// DIR in name order as pictures 0, 1, ... without key, 8-bit for palette PNGs.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "formats/picture_png.h"
#include "formats/sprite_store.h"
#include "m32vntool/verbs.h"
#include "platform/atomic_file.h"

namespace m32vn {
namespace {

namespace fs = std::filesystem;

const char kUsage[] =
    "usage: m32vntool sprites list STORE [--header FILE] [--chips]\n"
    "       m32vntool sprites extract STORE -o DIR [--header FILE] [--chips] [--palette PICTURE]\n"
    "       m32vntool sprites pack DIR -o STORE [--header FILE] [--chips] [--capacity BYTES]\n"
    "STORE is the data file of a sprite (or, with --chips, chip) store; its header is\n"
    "STORE.hdr unless --header names it. extract writes NNNN.png and store.txt\n"
    "(\"number key depth file\" a line); pack reads store.txt, or takes DIR's PNGs in name\n"
    "order without key. 8-bit pictures use the palette of PICTURE (PNG, grph256, grph16\n"
    "or 8-bit .bmp), else greys.\n";

// Returns 1 so that a caller can report and leave in one step with "return Fail(...)"; usage
// errors return 2 instead.
int Fail(const std::string& what) {
  std::cerr << "m32vntool sprites: " << what << "\n";
  return 1;
}

// A missing path or a folder gives nullopt, while an empty file gives an empty vector. The
// stream-buffer iterators take raw bytes and do not skip white space as >> would.
std::optional<std::vector<uint8_t>> ReadBytes(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

// The two paths change roles with the verb: in is the store for list and extract but the picture
// folder for pack, and out is the folder for extract but the store for pack.
struct Options {
  std::string verb, in, out, header, palette;
  bool chips = false;
  // -1 means the option was not given. Parse accepts digits alone, so a given value is 0 or more
  // and Pack can test for >= 0.
  int64_t capacity = -1;
};

// Takes the verb and its path first, then options in any order; a repeated option keeps its last
// value, and one without its value gives nullopt. The verb's name and a missing -o are not checked
// here: SpritesVerb and the verb functions do that.
std::optional<Options> Parse(const std::vector<std::string>& args) {
  if (args.size() < 2) return std::nullopt;
  Options o{args[0], args[1]};
  for (size_t i = 2; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool more = i + 1 < args.size();
    if (a == "--chips") o.chips = true;
    else if (a == "-o" && more) o.out = args[++i];
    else if (a == "--header" && more) o.header = args[++i];
    else if (a == "--palette" && more) o.palette = args[++i];
    else if (a == "--capacity" && more) {
      const std::string& v = args[++i];
      // Nine digits reach at most 999999999, so the stoll below can neither throw nor overflow.
      if (v.empty() || v.size() > 9 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
      o.capacity = std::stoll(v);
    } else {
      return std::nullopt;
    }
  }
  // The default header name follows the store, which pack writes and the other verbs read: DATA
  // gives DATA.hdr. For pack without -o this yields a bare ".hdr", but Pack refuses the empty out
  // before it uses the name.
  const std::string& store = o.verb == "pack" ? o.out : o.in;
  if (o.header.empty()) o.header = store + ".hdr";
  return o;
}

// A store of either kind behind one face.
struct AnyStore {
  bool chips = false;
  SpriteStore sprites;
  ChipStore chipStore;
  // Set chips before the first call, since it picks which of the two members is used. The cast
  // gives both branches the common type StoreBlock, so the result refers to the member itself and
  // not to a copy.
  StoreBlock& block() { return chips ? static_cast<StoreBlock&>(chipStore) : sprites; }
};

// Returns an empty string on success and otherwise the whole message for Fail. The kind must be
// set before block() is used, and the block allocated before it is loaded.
std::string LoadStore(const Options& o, AnyStore& st) {
  st.chips = o.chips;
  const auto header = ReadBytes(o.header);
  if (!header) return "cannot read " + o.header;
  const auto data = ReadBytes(o.in);
  if (!data) return "cannot read " + o.in;
  // The block gets one byte more than the data, because a store is not filled to its last byte:
  // 5000 bytes of data ask for 5001, with kMaxStoreCapacity as the upper limit.
  StoreError e = st.block().Allocate(std::min<int64_t>(static_cast<int64_t>(data->size()) + 1, kMaxStoreCapacity));
  if (e == StoreError::kNone) e = st.block().Load(*header, *data);
  return e == StoreError::kNone ? "" : o.in + ": " + StoreErrorText(e);
}

// The depth of entry i: chips say it; sprites are 24-bit when only 24-bit reading works.
int DepthOf(AnyStore& st, int32_t i) {
  // The entry is used without a check, so i must be below the block's count, as it is in the loops
  // of List and Extract.
  const StoreEntry e = *st.block().Entry(i);
  if (st.chips) return ChipStore::ChipBytesPerPixel(e.key) * 8;
  Surface probe;
  probe.Create(1, 1, 8);
  // The paste is run for its error code alone and its target is thrown away. Any error from the
  // 8-bit reading counts as 24-bit.
  return st.sprites.Paste8(i, probe, Palette{}, 0, 1).error == StoreError::kNone ? 8 : 24;
}

// The key as a number of the picture's depth (-1 none).
int32_t KeyOf(bool chips, const StoreEntry& e) {
  // Sprite keys, and chip keys from -1 to 255, are already plain numbers. Other chip keys are
  // 24-bit ones shifted up by kChip24KeyBase, so kChip24KeyBase + 5 gives 5, and kChip24NoKey
  // becomes the common -1.
  if (!chips || (e.key >= -1 && e.key <= 255)) return e.key;
  return e.key == kChip24NoKey ? -1 : e.key - kChip24KeyBase;
}

int List(const Options& o) {
  AnyStore st;
  if (std::string err = LoadStore(o, st); !err.empty()) return Fail(err);
  StoreBlock& b = st.block();
  std::printf("%d entries, %d bytes used, base 0x%08X\n", b.count(), b.used(), b.base());
  std::printf("number  depth  key         width  height  size     offset\n");
  for (int32_t i = 0; i < b.count(); ++i) {
    const StoreEntry e = *b.Entry(i);
    // Width 0 marks an unused number. It is tested before the long line below, so DepthOf is not
    // asked to probe an entry without a picture.
    if (e.width == 0) {
      std::printf("%6d  empty\n", i);
      continue;
    }
    // An entry's data field counts from the base, so the base is taken off to show a place inside
    // the block: data 0x1040 with base 0x1000 prints 64.
    std::printf("%6d  %5d  %-10d  %5d  %6d  %7d  %6u\n", i, DepthOf(st, i), KeyOf(st.chips, e), e.width, e.height,
                e.size, e.data - b.base());
  }
  return 0;
}

// An empty path is a success and gives greys; nullopt means that the file cannot be read or yields
// no palette. Colours found in a file are laid over the greys, so indexes the file does not define
// stay grey.
std::optional<Palette> PaletteOf(const std::string& path) {
  Palette grey{};
  // The same value goes into all three colour bytes: index 128 becomes 0x808080.
  for (uint32_t i = 0; i < 256; ++i) grey[i] = i << 16 | i << 8 | i;
  if (path.empty()) return grey;
  const auto f = ReadBytes(path);
  if (!f) return std::nullopt;
  if (const auto png = ReadPng(*f)) {
    if (!png->indexed) return std::nullopt;
    Palette p = grey;
    // A PNG with 16 colours replaces indexes 0 to 15 and leaves 16 to 255 grey.
    std::copy(png->colours.begin(), png->colours.begin() + png->colourCount, p.begin());
    return p;
  }
  FilePalette fp;
  // The first two bytes decide the route: a file starting with "BM" is tried as a bitmap alone,
  // and others as grph256 and then grph16.
  const bool bmp = f->size() >= 2 && (*f)[0] == 'B' && (*f)[1] == 'M';
  bool ok = bmp ? DecodeBmp8(*f, &fp, {}, 0).ok() : DecodeGrph256(*f, &fp, {}, {}).ok();
  if (!ok && !bmp) {
    // Start from an empty palette, so that entries set by the failed grph256 attempt cannot mix
    // with the grph16 ones.
    fp = FilePalette{};
    ok = DecodeGrph16(*f, &fp, {}, {}).ok();
  }
  if (!ok) return std::nullopt;
  Palette p = grey;
  for (int i = 0; i < 256; ++i)
    if (fp.present[i]) p[i] = fp.source[i];
  return p;
}

int Extract(const Options& o) {
  if (o.out.empty()) return Fail("extract needs -o DIR");
  AnyStore st;
  if (std::string err = LoadStore(o, st); !err.empty()) return Fail(err);
  const auto palette = PaletteOf(o.palette);
  if (!palette) return Fail(o.palette + ": no palette in this picture");
  std::error_code ec;
  fs::create_directories(o.out, ec);
  if (ec) return Fail("cannot create " + o.out);
  std::ostringstream list;
  list << "# number key depth file\n";
  StoreBlock& b = st.block();
  for (int32_t i = 0; i < b.count(); ++i) {
    const StoreEntry e = *b.Entry(i);
    if (e.width == 0 || e.height == 0) continue;
    const int depth = DepthOf(st, i);
    const int32_t key = KeyOf(st.chips, e);
    // The picture on a surface of its own, transparent pixels left in the key.
    Surface s;
    if (!s.Create(e.width, e.height, depth)) return Fail("picture " + std::to_string(i) + " is too large");
    if (key != -1)
      for (int y = 0; y < s.height(); ++y)
        for (int x = 0; x < e.width; ++x) {
          uint8_t* p = s.row(y) + x * (depth / 8);
          if (depth == 8) *p = static_cast<uint8_t>(key);
          else
            p[0] = static_cast<uint8_t>(key >> 16), p[1] = static_cast<uint8_t>(key >> 8),
            p[2] = static_cast<uint8_t>(key);
        }
    const PasteResult r = st.chips     ? st.chipStore.Paste(i, s, *palette, 0, 0, -2, 0, 0, -1, -1)
                          : depth == 8 ? st.sprites.Paste8(i, s, *palette, 0, 0)
                                       : st.sprites.Paste24(i, s, 0, 0);
    if (!r.ok()) return Fail("picture " + std::to_string(i) + ": " + StoreErrorText(r.error));
    std::vector<uint8_t> pixels;
    for (int y = 0; y < s.height(); ++y) pixels.insert(pixels.end(), s.row(y), s.row(y) + e.width * depth / 8);
    const std::vector<uint8_t> png =
        depth == 8 ? WriteIndexedPng(e.width, s.height(), pixels, *palette) : WritePng(e.width, s.height(), pixels);
    char name[16];
    std::snprintf(name, sizeof name, "%04d.png", i);
    if (png.empty()) return Fail("cannot encode picture " + std::to_string(i));
    if (std::string err = WriteFileAtomically(fs::path(o.out) / name, png); !err.empty()) return Fail(err);
    list << i << ' ' << key << ' ' << depth << ' ' << name << '\n';
  }
  const std::string text = list.str();
  if (std::string err = WriteFileAtomically(fs::path(o.out) / "store.txt",
                                            {reinterpret_cast<const uint8_t*>(text.data()), text.size()});
      !err.empty())
    return Fail(err);
  return 0;
}

struct PackItem {
  int32_t number = 0, key = -1;
  int depth = 0;  // 0: from the PNG
  std::string file;
};

// A store.txt that opens is used even when it lists nothing; the folder is searched for PNGs only
// without one. On nullopt, why holds the message.
std::optional<std::vector<PackItem>> PackList(const fs::path& dir, std::string& why) {
  std::vector<PackItem> items;
  std::ifstream in(dir / "store.txt");
  if (in) {
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      PackItem it;
      // The file name ends at the next white space, and further text on the line is ignored. Depth
      // must be written as 8 or 24, since 0 is kept for the list made from the folder.
      if (!(ls >> it.number >> it.key >> it.depth >> it.file) || (it.depth != 8 && it.depth != 24) || it.number < 0) {
        why = "store.txt line " + std::to_string(n) + ": want \"number key depth file\"";
        return std::nullopt;
      }
      items.push_back(it);
    }
    return items;
  }
  std::error_code ec;
  std::vector<std::string> names;
  for (const auto& d : fs::directory_iterator(dir, ec))
    if (d.path().extension() == ".png" || d.path().extension() == ".PNG") names.push_back(d.path().filename().string());
  if (ec) {
    why = "cannot read " + dir.string();
    return std::nullopt;
  }
  // A folder is read in no fixed order, so sorting is what makes the numbering repeatable. It
  // compares characters, not values: "10.png" comes before "2.png" and gets the lower number.
  std::sort(names.begin(), names.end());
  for (size_t i = 0; i < names.size(); ++i) items.push_back({static_cast<int32_t>(i), -1, 0, names[i]});
  return items;
}

int Pack(const Options& o) {
  if (o.out.empty()) return Fail("pack needs -o STORE");
  std::string why;
  const auto items = PackList(o.in, why);
  if (!items) return Fail(why);
  AnyStore st;
  st.chips = o.chips;
  st.block().Allocate(kMaxStoreCapacity);
  for (const PackItem& it : *items) {
    const std::string path = (fs::path(o.in) / it.file).string();
    const auto f = ReadBytes(path);
    if (!f) return Fail("cannot read " + path);
    const auto png = ReadPng(*f);
    if (!png) return Fail(path + ": not a PNG file");
    const int depth = it.depth ? it.depth : png->indexed ? 8 : 24;
    if (depth == 8 && !png->indexed) return Fail(path + ": an 8-bit picture needs a palette PNG");
    Surface s;
    if (!s.Create(png->width, png->height, depth)) return Fail(path + ": a size no surface can hold");
    const int bpp = depth / 8;
    const std::vector<uint8_t>& px = depth == 8 ? png->indices : png->bgr;
    for (int y = 0; y < png->height; ++y)
      std::copy_n(px.begin() + int64_t{y} * png->width * bpp, png->width * bpp, s.row(y));
    const StoreError e = st.chips     ? st.chipStore.Cut(s, it.number, it.key, 0, 0, png->width, png->height)
                         : depth == 8 ? st.sprites.Cut8(s, it.number, it.key, 0, 0, png->width, png->height)
                                      : st.sprites.Cut24(s, it.number, it.key, 0, 0, png->width, png->height);
    if (e != StoreError::kNone) return Fail(path + ": " + StoreErrorText(e));
  }
  StoreBlock& b = st.block();
  // The engine never fills a store to its last byte: the smallest block that loads it
  // and still takes the same pictures is one byte larger than what is used.
  const int64_t capacity = o.capacity >= 0 ? o.capacity : int64_t{b.used()} + 1;
  if (capacity <= b.used()) return Fail("--capacity must be above the " + std::to_string(b.used()) + " bytes used");
  auto header = b.Header();
  for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<uint8_t>(capacity >> (8 * i));
  if (std::string err = WriteFileAtomically(o.header, header); !err.empty()) return Fail(err);
  if (std::string err = WriteFileAtomically(o.out, b.Bytes()); !err.empty()) return Fail(err);
  return 0;
}

}  // namespace

// Returns 0 on success, 1 when the work fails and 2 for wrong usage. An unknown verb gets through
// Parse and ends at the usage text below.
int SpritesVerb(const std::vector<std::string>& args) {
  const auto o = Parse(args);
  if (!o) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (o->verb == "list") return List(*o);
  if (o->verb == "extract") return Extract(*o);
  if (o->verb == "pack") return Pack(*o);
  std::fputs(kUsage, stderr);
  return 2;
}

}  // namespace m32vn
