// m32vntool img to-png IN OUT.png
//              from-png IN.png OUT --format grph256|grph16|pt1|bmp8|bmp24 [--coding 0|1|2] [--remap-static]
//
// Declaration for verbs.h: int ImgVerb(const std::vector<std::string>& args);
//
// to-png reads every picture the engine reads: grph256, grph16 (with the file's own
// palette), 8-bit and 1/4/24-bit .bmp, .pt1 and PNG/JPEG through the built-in readers.
// from-png writes files the engine's readers load back pixel for pixel; the grph formats
// need a palette PNG (or one whose colours fit their count).
//
// grph256 and bmp8 pictures are for colour-8 games, whose platform keeps palette entries
// 0-9 and 246-255: from-png warns when pixels use them, and --remap-static moves them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/picture.h"
#include "formats/picture_png.h"
#include "m32vntool/verbs.h"

namespace m32vn {
namespace {

// The regular-file test comes first because opening a directory as a stream can succeed on some
// platforms. An empty file gives an empty vector, not nullopt.
std::optional<std::vector<uint8_t>> ReadAll(const std::string& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A failed open shows up here: it sets the fail bit without the end-of-file bit, so both tests
  // are false and nullopt is returned.
  if (!in.good() && !in.eof()) return std::nullopt;
  return data;
}

// Writes beside the target and renames over it, so path is not touched while the bytes go out. The
// temporary name shares the target's folder, which keeps the rename within one file system.
bool WriteAll(const std::string& path, const std::vector<uint8_t>& data) {
  const std::string temp = path + ".img-tmp";
  {
    // The inner block closes the stream before the rename; otherwise buffered bytes could still be
    // unwritten, and some hosts refuse to rename an open file.
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) {
      std::remove(temp.c_str());
      return false;
    }
  }
  std::error_code ec;
  std::filesystem::rename(temp, path, ec);
  if (ec) std::remove(temp.c_str());
  return !ec;
}

const char* Why(PictureError e) {
  switch (e) {
    case PictureError::kSize: return "a size no surface can hold";
    case PictureError::kPlanes: return "planes other than 1";
    case PictureError::kDepth: return "a bit depth the engine does not read";
    case PictureError::kCompressed: return "compressed pixels";
    case PictureError::kVersion: return "an unknown .pt1 coding";
    default: return "damaged data";
  }
}

// Returns the exit status 1 so that callers can write return Fail(...) in one step; Usage returns
// 2 for a bad command line.
int Fail(const std::string& what) {
  std::cerr << "m32vntool img: " << what << "\n";
  return 1;
}

// Decodes any picture into blue-green-red rows.
int ToPng(const std::string& in, const std::string& out) {
  const auto file = ReadAll(in);
  if (!file) return Fail("cannot read " + in);
  const std::vector<uint8_t>& f = *file;
  std::vector<uint8_t> bgr;
  int32_t w = 0, h = 0;
  // Turns palette indices into three bytes per pixel. The low byte of a colour is blue: 0x112233
  // becomes 33 22 11. An index whose palette entry is not present comes out black.
  auto fromIndices = [&](const std::vector<uint8_t>& ix, const FilePalette& pal) {
    bgr.resize(ix.size() * 3);
    for (size_t i = 0; i < ix.size(); ++i) {
      const uint32_t c = pal.present[ix[i]] ? pal.source[ix[i]] : 0;
      bgr[3 * i] = static_cast<uint8_t>(c), bgr[3 * i + 1] = static_cast<uint8_t>(c >> 8),
              bgr[3 * i + 2] = static_cast<uint8_t>(c >> 16);
    }
  };
  // Sets the picture size, clears a buffer of tightly packed rows (w * 3 bytes, no padding) and
  // lets run decode into it. The result is 0 or an exit status, so a caller returns it when it is
  // not zero. The size must be settled before the call, as the buffer is allocated from it.
  auto decode24 = [&](int32_t pw, int32_t ph, auto&& run) -> int {
    w = pw, h = ph;
    bgr.assign(size_t(w) * h * 3, 0);
    const PlacedPicture r = run(Pixels24{bgr.data(), w * 3, w, h});
    return r.ok() ? 0 : Fail(in + ": " + Why(r.error));
  };
  const std::string ext = std::filesystem::path(in).extension().string();
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return s;
  };
  DibImage dib;
  // The order of the tests matters: the picture readers go first, then the BM signature, then the
  // .pt1 extension, and whatever is left is tried as grph. The extension counts for .pt1 alone;
  // the other kinds are told by their contents.
  if (ReadWithPictureReaders(in, f, dib)) {
    const DibView v = ViewOf(dib);
    if (int rc = decode24(static_cast<int32_t>(v.info[4] | v.info[5] << 8 | v.info[6] << 16),
                          static_cast<int32_t>(v.info[8] | v.info[9] << 8 | v.info[10] << 16),
                          [&](Pixels24 d) { return DecodeDib24(v, d, kNoKey, 0, 0); }))
      return rc;
  } else if (f.size() >= 54 && f[0] == 'B' && f[1] == 'M') {
    // 54 bytes are the 14-byte file header and the 40-byte info header of a .bmp, the least that
    // can hold a size.
    const auto v = DibOfBmpFile(f);
    if (!v) return Fail(in + ": damaged data");
    // Width and height are little-endian at offsets 4 and 8 of the info header: 80 02 00 00 is
    // 0x80 + 0x02 * 256 = 640. All four bytes are taken, so a negative height (rows stored
    // top-down) stays negative and is refused below.
    const int32_t pw = static_cast<int32_t>(v->info[4] | v->info[5] << 8 | v->info[6] << 16 | v->info[7] << 24);
    const int32_t ph = static_cast<int32_t>(v->info[8] | v->info[9] << 8 | v->info[10] << 16 | v->info[11] << 24);
    // The limit keeps the arithmetic in range before anything is allocated: at 16384 by 16384 the
    // buffer is 805,306,368 bytes and a row 49,152.
    if (pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384) return Fail(in + ": a size no surface can hold");
    if (int rc = decode24(pw, ph, [&](Pixels24 d) { return DecodeDib24(*v, d, kNoKey, 0, 0); })) return rc;
  } else if (lower(ext) == ".pt1") {
    // The size fields lie at offsets 16 to 23, so a file shorter than 32 bytes is refused before
    // they are read.
    if (f.size() < 32) return Fail(in + ": damaged data");
    const int32_t pw = static_cast<int32_t>(f[16] | f[17] << 8 | f[18] << 16 | uint32_t{f[19]} << 24);
    const int32_t ph = static_cast<int32_t>(f[20] | f[21] << 8 | f[22] << 16 | uint32_t{f[23]} << 24);
    if (pw <= 0 || ph <= 0 || pw > 16384 || ph > 16384) return Fail(in + ": a size no surface can hold");
    if (int rc = decode24(pw, ph, [&](Pixels24 d) { return DecodePt1(f, d, {.key = kNoKey, .positionMode = 0}); }))
      return rc;
  } else {
    // grph256, else grph16: both carry their sizes in the header.
    FilePalette pal;
    PlacedPicture r;
    std::vector<uint8_t> ix;
    // Two passes per format: the first has an empty target and no palette and just learns the
    // size, the second decodes into a buffer of that size. If either pass fails for grph256, the
    // loop goes on to grph16.
    for (int kind = 0; kind < 2; ++kind) {
      Pixels8 none{};
      r = kind == 0 ? DecodeGrph256(f, nullptr, none, {.key = kNoKey, .positionMode = 0})
                    : DecodeGrph16(f, nullptr, none, {.key = kNoKey, .positionMode = 0});
      if (!r.ok() || r.width == 0 || r.height == 0) continue;
      ix.assign(size_t(r.width) * r.height, 0);
      Pixels8 d{ix.data(), r.width, r.width, r.height};
      r = kind == 0 ? DecodeGrph256(f, &pal, d, {.key = kNoKey, .positionMode = 0})
                    : DecodeGrph16(f, &pal, d, {.key = kNoKey, .positionMode = 0});
      if (r.ok()) break;
    }
    if (!r.ok() || ix.empty()) return Fail(in + ": not a picture the engine reads");
    w = r.width, h = r.height;
    fromIndices(ix, pal);
  }
  const auto png = WritePng(w, h, bgr);
  if (png.empty() || !WriteAll(out, png)) return Fail("cannot write " + out);
  return 0;
}

// The palette of a PNG for the grph formats: its own, or the distinct colours of a
// true-colour picture when they fit.
bool IndexedOf(const PngPicture& p, int maxColours, IndexedPicture& out, std::string& why) {
  out.width = p.width, out.height = p.height;
  // A palette PNG keeps its own index numbers; they are not packed together. One pixel with index
  // 16 is therefore enough to refuse a 16-colour format, even if the picture shows two colours.
  if (p.indexed) {
    for (uint8_t v : p.indices)
      if (v >= maxColours) {
        why = "the picture uses palette index " + std::to_string(v) + "; this format has " +
              std::to_string(maxColours) + " colours";
        return false;
      }
    out.pixels = p.indices, out.colours = p.colours;
    // Entries past the format's count can be cut off, since the loop above has shown that no pixel
    // uses them: a 256-entry palette becomes 16 for grph16.
    out.colourCount = std::min(p.colourCount, maxColours);
    return true;
  }
  // Colours get numbers in the order they first appear, row by row: red, blue, red gives the
  // indices 0, 1, 0.
  std::map<uint32_t, uint8_t> seen;
  out.pixels.resize(size_t(p.width) * p.height);
  for (size_t i = 0; i < out.pixels.size(); ++i) {
    const uint32_t c = uint32_t{p.bgr[3 * i]} | uint32_t{p.bgr[3 * i + 1]} << 8 | uint32_t{p.bgr[3 * i + 2]} << 16;
    auto it = seen.find(c);
    if (it == seen.end()) {
      // Tested before the insert, so the map holds at most maxColours entries. With 256 colours
      // the last number given is 255, which still fits the uint8_t index.
      if (static_cast<int>(seen.size()) == maxColours) {
        why = "the picture has more than " + std::to_string(maxColours) + " colours; give a palette PNG";
        return false;
      }
      it = seen.emplace(c, static_cast<uint8_t>(seen.size())).first;
      out.colours[it->second] = c;
    }
    out.pixels[i] = it->second;
  }
  out.colourCount = static_cast<int>(seen.size());
  return true;
}

// Pictures for colour-8 games keep off the platform's static palette entries.
bool CheckStaticEntries(const std::string& in, IndexedPicture& ip, bool remap) {
  // False stops the conversion and means that the error is already printed. Without remap, used
  // static entries cause a warning but the picture is still written as it is.
  const std::vector<int> used = StaticEntriesUsed(ip);
  if (used.empty()) return true;
  if (remap) {
    if (RemapStaticEntries(ip)) return true;
    Fail(in + ": too few free palette entries (10 to 245) to move the colours of the static entries into");
    return false;
  }
  std::string list;
  // Names at most eight entries: with twelve in use, eight numbers are followed by an ellipsis.
  for (size_t i = 0; i < used.size() && i < 8; ++i) list += (i ? ", " : "") + std::to_string(used[i]);
  if (used.size() > 8) list += ", ...";
  std::cerr << "m32vntool img: warning: " << in << " uses the static palette entries " << list
            << " (0-9 and 246-255 keep the platform's colours in a colour-8 game and never fade); "
               "--remap-static moves them into free entries\n";
  return true;
}

// Each format branch checks its own limits and fills bytes; the tests after the branches then
// handle a refused encoding and the write in one place. Nothing is written until every check has
// passed.
int FromPng(const std::string& in, const std::string& out, const std::string& format, int coding, bool remap) {
  const auto file = ReadAll(in);
  if (!file) return Fail("cannot read " + in);
  const auto png = ReadPng(*file);
  if (!png) return Fail(in + ": not a PNG file");
  std::vector<uint8_t> bytes;
  std::string why;
  if (format == "grph256" || format == "grph16" || format == "bmp8") {
    IndexedPicture ip;
    if (!IndexedOf(*png, format == "grph16" ? 16 : 256, ip, why)) return Fail(in + ": " + why);
    // Must run before the encoders, because remapping changes the pixels and palette of ip in
    // place.
    if (format != "grph16" && !CheckStaticEntries(in, ip, remap)) return 1;
    if (format == "grph256") {
      if ((ip.width & 1) || ip.width > kMaxGrphWidth) return Fail(in + ": grph256 needs an even width up to 1022");
      bytes = EncodeGrph256(ip);
    } else if (format == "grph16") {
      // The low three bits are the remainder by 8: 640 passes, 644 leaves 4 and is refused.
      if ((ip.width & 7) || ip.width > kMaxGrphWidth)
        return Fail(in + ": grph16 needs a width that is a multiple of 8, up to 1016");
      // Sixteen levels spread over 0 to 255 are 17 apart: 0, 17, 34 up to 255. A component of 128
      // leaves 9 and is refused. The loop covers the whole palette up to colourCount, so an entry
      // that no pixel uses can also refuse the picture.
      if (png->indexed)
        for (int i = 0; i < ip.colourCount; ++i)
          for (int s = 0; s < 24; s += 8)
            if (((ip.colours[i] >> s) & 0xFF) % 17)
              return Fail(in + ": grph16 colours are multiples of 17 in each component; colour " + std::to_string(i) +
                          " is not");
      bytes = EncodeGrph16(ip);
    } else {
      bytes = EncodeBmp(8, ip.width, ip.height, ip.pixels.data(), ip.width, &ip.colours);
    }
  } else if (format == "bmp24") {
    // bmp24 and pt1 read png->bgr without asking whether the PNG has a palette, so they depend on
    // ReadPng filling it for palette pictures too.
    bytes = EncodeBmp(24, png->width, png->height, png->bgr.data(), png->width * 3, nullptr);
  } else if (format == "pt1") {
    RgbPicture rp{png->width, png->height, png->bgr};
    if (coding == 1)
      for (size_t i = 0; i < rp.bgr.size(); i += 3)
        if (rp.bgr[i] != rp.bgr[i + 1] || rp.bgr[i] != rp.bgr[i + 2])
          return Fail(in + ": .pt1 coding 1 holds grey pictures only");
    bytes = EncodePt1(rp, coding);
  } else {
    // Format names are checked here and not while parsing the options, so an unreadable input is
    // reported before an unknown format.
    return Fail("unknown format " + format);
  }
  if (bytes.empty()) return Fail(in + ": the picture does not fit the format");
  if (!WriteAll(out, bytes)) return Fail("cannot write " + out);
  return 0;
}

int Usage() {
  std::cerr << "usage: m32vntool img to-png IN OUT.png\n"
               "       m32vntool img from-png IN.png OUT --format grph256|grph16|pt1|bmp8|bmp24 [--coding 0|1|2]"
               " [--remap-static]\n";
  return 2;
}

}  // namespace

int ImgVerb(const std::vector<std::string>& args) {
  // to-png takes exactly two paths and no options. With any other count it falls through to the
  // usage text below.
  if (args.size() == 3 && args[0] == "to-png") return ToPng(args[1], args[2]);
  if (args.empty()) return Usage();
  if (args[0] != "from-png" && args[0] != "to-png") {
    std::cerr << "m32vntool img: unknown verb '" << args[0] << "'\n";
    return Usage();
  }
  if (args[0] != "from-png") return Usage();
  std::vector<std::string> files;
  std::string format;
  // Used by pt1 alone; with other formats --coding is accepted and has no effect.
  int coding = 2;
  bool remap = false;
  // Options and paths may come in any order. An option that lacks its value, such as a final
  // --format, fails the size test and ends in the usage text, as does any other argument that
  // starts with a dash.
  for (size_t i = 1; i < args.size(); ++i) {
    if (args[i] == "--format" && i + 1 < args.size()) format = args[++i];
    else if (args[i] == "--coding" && i + 1 < args.size()) {
      const std::string& c = args[++i];
      if (c.size() != 1 || c[0] < '0' || c[0] > '2') return Usage();
      coding = c[0] - '0';
    } else if (args[i] == "--remap-static") remap = true;
    else if (args[i].starts_with("-")) return Usage();
    else files.push_back(args[i]);
  }
  if (files.size() != 2 || format.empty()) return Usage();
  return FromPng(files[0], files[1], format, coding, remap);
}

}  // namespace m32vn
