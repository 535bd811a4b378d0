// The string-table reader on executables built here: both PE kinds, language choice,
// conversion, and trees that loop or point outside the file.
#include "formats/pe_resources.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "formats/configuration.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using Bytes = std::vector<uint8_t>;

// Little-endian, overwriting in place: the buffer must already reach past the last byte written,
// and bits above the low 16 are dropped.
void Put16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// The first byte gives the sequence length and the following bytes add six bits each: E3 81 8B
// gives 3, then 0xC1, then U+304B. The input must be well-formed UTF-8, as nothing here checks for
// a cut or stray byte.
std::u16string U16(std::string_view utf8) {
  std::u16string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t c = static_cast<uint8_t>(utf8[i]);
    uint32_t cp;
    int n;
    if (c < 0x80) {
      cp = c;
      n = 1;
    } else if (c < 0xE0) {
      cp = c & 0x1F;
      n = 2;
    } else if (c < 0xF0) {
      cp = c & 0x0F;
      n = 3;
    } else {
      cp = c & 0x07;
      n = 4;
    }
    for (int k = 1; k < n; ++k) cp = cp << 6 | (static_cast<uint8_t>(utf8[i + k]) & 0x3F);
    i += static_cast<size_t>(n);
    // Characters beyond 16 bits become a surrogate pair: U+1F600 less 0x10000 is 0xF600, whose
    // upper bits give D83D and lower ten DE00.
    if (cp >= 0x10000) {
      out.push_back(static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  return out;
}

// The 16 strings of one block, as the resource compiler lays them out.
Bytes StringBlock(const std::map<uint32_t, std::u16string>& strings, uint32_t block) {
  Bytes out;
  for (uint32_t k = 0; k < 16; ++k) {
    // Block n holds ids (n - 1) * 16 to n * 16 - 1, so id 18 is entry 2 of block 2. A missing id
    // still takes its place as a zero length, since entries are found by counting.
    auto it = strings.find((block - 1) * 16 + k);
    std::u16string s = it == strings.end() ? u"" : it->second;
    // The length counts 16-bit units, not bytes, and no terminator follows the text.
    out.push_back(static_cast<uint8_t>(s.size()));
    out.push_back(static_cast<uint8_t>(s.size() >> 8));
    for (char16_t c : s) {
      out.push_back(static_cast<uint8_t>(c));
      out.push_back(static_cast<uint8_t>(c >> 8));
    }
  }
  return out;
}

// Where the builder put the parts a test may want to damage (offsets in the file).
struct Layout {
  size_t rootEntry = 0;  // the type-6 entry of the root directory
  // The language entry and data entry of block 1 for the first language given.
  size_t firstLangEntry = 0;
  size_t firstDataEntry = 0;
  size_t sectionHeader = 0;
};

// Address and file offset differ on purpose of the format: data entries hold addresses, which the
// reader must map through the section header, while directory entries hold offsets from the
// section's start.
constexpr uint32_t kRsrcRva = 0x3000;
constexpr size_t kRsrcFileOffset = 0x400;

// An executable with one resource section: type 6 -> blocks 1 and 2 -> the given
// languages -> the blocks' data.
Bytes BuildPe(bool plus, const std::map<uint32_t, std::u16string>& strings, std::vector<uint16_t> languages,
              Layout* layout = nullptr) {
  // Two blocks cover ids 0 to 31, enough for the configuration's 1 to 19.
  const uint32_t blocks[] = {1, 2};
  const size_t nb = 2, nl = languages.size();
  // Directories: root (1 entry), type (nb), then one language directory per block.
  const size_t typeDir = 16 + 8;
  // A directory is a 16-byte head plus 8 bytes per entry, and a data entry is 16 bytes. With one
  // language the parts start at 24 (type), 56 (languages), 104 (data entries) and 136 (strings).
  const size_t langDir0 = typeDir + 16 + 8 * nb;
  const size_t dataEntries = langDir0 + nb * (16 + 8 * nl);
  const size_t blobs = dataEntries + nb * nl * 16;
  Bytes rsrc(blobs, 0);
  // Offset 14 is the count of entries with numeric ids; the count of named ones before it stays 0.
  auto dirHead = [&](size_t at, size_t ids) { Put16(rsrc, at + 14, static_cast<uint32_t>(ids)); };
  dirHead(0, 1);
  Put32(rsrc, 16, 6);
  // The high bit marks an offset to a further directory. The language entries below leave it
  // clear, which makes theirs point to a data entry.
  Put32(rsrc, 20, 0x80000000u | static_cast<uint32_t>(typeDir));
  dirHead(typeDir, nb);
  for (size_t b = 0; b < nb; ++b) {
    const size_t ld = langDir0 + b * (16 + 8 * nl);
    Put32(rsrc, typeDir + 16 + 8 * b, blocks[b]);
    Put32(rsrc, typeDir + 20 + 8 * b, 0x80000000u | static_cast<uint32_t>(ld));
    dirHead(ld, nl);
    for (size_t l = 0; l < nl; ++l) {
      const size_t de = dataEntries + (b * nl + l) * 16;
      Put32(rsrc, ld + 16 + 8 * l, languages[l]);
      Put32(rsrc, ld + 20 + 8 * l, static_cast<uint32_t>(de));
      // Each language gets its own text, so the choice can be seen.
      std::map<uint32_t, std::u16string> tagged = strings;
      if (languages[l] != 0x411)
        for (auto& [id, s] : tagged) s = u"lang" + U16(std::to_string(languages[l]));
      Bytes blob = StringBlock(tagged, blocks[b]);
      // Must come before the insert: the present end of the section is where this blob will start.
      Put32(rsrc, de, kRsrcRva + static_cast<uint32_t>(rsrc.size()));
      Put32(rsrc, de + 4, static_cast<uint32_t>(blob.size()));
      rsrc.insert(rsrc.end(), blob.begin(), blob.end());
    }
  }

  const size_t peAt = 0x80;
  // The optional header ends in 16 directory slots of 8 bytes: 96 + 128 = 224 for PE32, 112 + 128
  // = 240 for PE32+.
  const size_t optSize = plus ? 240 : 224;
  const size_t dirs = plus ? 112 : 96;
  Bytes pe(kRsrcFileOffset, 0);
  pe[0] = 'M';
  pe[1] = 'Z';
  Put32(pe, 0x3C, peAt);
  std::memcpy(&pe[peAt], "PE\0\0", 4);
  Put16(pe, peAt + 4, plus ? 0x8664 : 0x14C);
  Put16(pe, peAt + 6, 1);
  Put16(pe, peAt + 20, static_cast<uint32_t>(optSize));
  const size_t opt = peAt + 24;
  Put16(pe, opt, plus ? 0x20B : 0x10B);
  Put32(pe, opt + dirs - 4, 16);
  // The resource table is directory 2, hence 2 * 8 = 16 bytes into the slots; the count of slots
  // lies just before them.
  Put32(pe, opt + dirs + 16, kRsrcRva);
  Put32(pe, opt + dirs + 20, static_cast<uint32_t>(rsrc.size()));
  const size_t sec = opt + optSize;
  std::memcpy(&pe[sec], ".rsrc", 5);
  Put32(pe, sec + 8, static_cast<uint32_t>(rsrc.size()));
  Put32(pe, sec + 12, kRsrcRva);
  Put32(pe, sec + 16, static_cast<uint32_t>(rsrc.size()));
  Put32(pe, sec + 20, kRsrcFileOffset);
  // The headers fill exactly kRsrcFileOffset bytes, so appending puts the section at the offset
  // its header names.
  pe.insert(pe.end(), rsrc.begin(), rsrc.end());
  if (layout != nullptr) {
    layout->rootEntry = kRsrcFileOffset + 16;
    layout->firstLangEntry = kRsrcFileOffset + langDir0 + 16;
    layout->firstDataEntry = kRsrcFileOffset + dataEntries;
    layout->sectionHeader = sec;
  }
  return pe;
}

// The 19 configuration values of a game by string id (code page 932), as its string
// table holds them: lines 9 to 18 come from ids 18 and 9 to 17.
std::map<uint32_t, std::string> ConfigurationById() {
  Configuration c = Configuration::Defaults();
  c[kCfgCaption] = Sjis("月下の物語");
  c[kCfgArchiveDirectory] = "\n";  // an "empty" value is stored as a line break
  c[kCfgInstallRegistry] = "\n";
  c[kCfgDiscRegistry] = "\n";
  std::map<uint32_t, std::string> out;
  for (int line = 1; line <= 19; ++line) {
    int id = line == 9 ? 18 : (line >= 10 && line <= 18) ? line - 1 : line;
    out[static_cast<uint32_t>(id)] = c[line];
  }
  return out;
}

// Resource strings are UTF-16, so the code page 932 values go through UTF-8 here, and the reader
// has to bring back the same bytes.
std::map<uint32_t, std::u16string> ConfigurationStrings() {
  std::map<uint32_t, std::u16string> out;
  for (const auto& [id, cp932] : ConfigurationById()) out[id] = U16(Cp932ToUtf8(cp932));
  return out;
}

TEST(PeResourcesTest, BothKindsGiveBackTheConfigurationStrings) {
  const auto expected = ConfigurationById();
  for (bool plus : {false, true}) {
    std::string why;
    auto got = ReadPeStrings(BuildPe(plus, ConfigurationStrings(), {0x411}), &why);
    ASSERT_TRUE(got) << why;
    for (uint32_t id = 1; id <= 19; ++id) {
      // There are two levels of absence: the whole result when the file is refused, and a single
      // string when its entry is empty.
      ASSERT_TRUE((*got)[id]) << "id " << id;
      EXPECT_EQ(*(*got)[id], expected.at(id)) << "id " << id;
    }
    EXPECT_EQ(*(*got)[1], Sjis("月下の物語"));
    EXPECT_EQ(*(*got)[17], Sjis("【ＧＡＭＥＤＩＳＣ】を入れてください(ドライブを指定して下さい)"));
    EXPECT_EQ(*(*got)[18], "NOVA26.TAG");
  }
}

// Language 0x411 wins even from second place, then 0; with neither, the first one listed is taken.
// BuildPe gives the other languages the text "lang" and their decimal number, so 0x409 shows as
// "lang1033".
TEST(PeResourcesTest, JapaneseIsPreferredThenNeutralThenTheFirst) {
  std::map<uint32_t, std::u16string> one = {{1, u"japanese"}};
  struct Case {
    std::vector<uint16_t> languages;
    const char* expect;
  };
  const Case cases[] = {
      {{0x409, 0x411, 0}, "japanese"},
      {{0x409, 0}, "lang0"},
      {{0x409, 0x407}, "lang1033"},
  };
  for (const Case& c : cases) {
    auto got = ReadPeStrings(BuildPe(false, one, c.languages));
    ASSERT_TRUE(got);
    ASSERT_TRUE((*got)[1]);
    EXPECT_EQ(*(*got)[1], c.expect);
    EXPECT_FALSE((*got)[2]);  // empty entries are missing
  }
}

// One character gives one question mark: the surrogate pair in the middle of "x?y" counts once,
// and a lone half gives one too.
TEST(PeResourcesTest, CharactersWithoutACodePage932FormBecomeQuestionMarks) {
  struct Case {
    std::u16string in;
    std::string out;
  };
  const Case cases[] = {
      {u"abc", "abc"},
      {U16("かな"), Sjis("かな")},
      {U16("caf\xC3\xA9!"), "caf?!"},                           // e with acute accent
      {U16("x\xF0\x9F\x98\x80y"), "x?y"},                       // a character beyond 16 bits
      {std::u16string(u"a") + char16_t(0xD800) + u"b", "a?b"},  // an unpaired surrogate
      {std::u16string(1, char16_t(0xDC00)), "?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf16ToCp932(c.in), c.out);
}

TEST(PeResourcesTest, FilesWithoutAStringTableGiveNothing) {
  Bytes pe = BuildPe(false, {{1, u"x"}}, {0x411});
  Bytes noResources = pe;
  // 0x80 is the PE header, 24 its signature and file header, 96 the start of the PE32 directories
  // and 16 the resource slot.
  Put32(noResources, 0x80 + 24 + 96 + 16, 0);  // resource directory address 0
  auto got = ReadPeStrings(noResources);
  // A sound executable without strings still gives a result, with every entry missing; input that
  // is no executable, as in the last two checks, gives no result at all.
  ASSERT_TRUE(got);
  for (const auto& s : *got) EXPECT_FALSE(s);
  Bytes otherType = pe;
  Put32(otherType, kRsrcFileOffset + 16, 3);  // icons, not strings
  got = ReadPeStrings(otherType);
  ASSERT_TRUE(got);
  EXPECT_FALSE((*got)[1]);
  EXPECT_FALSE(ReadPeStrings(Bytes{'M', 'Z'}));
  EXPECT_FALSE(ReadPeStrings(Bytes(4096, 0)));
}

TEST(PeResourcesTest, DamagedTreesAreRefused) {
  Layout at;
  // Built as PE32+, so the case that damages the resource address counts from 112 rather than 96.
  const Bytes good = BuildPe(true, ConfigurationStrings(), {0x411}, &at);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
  };
  const Case cases[] = {
      {"type entry loops to the root", [&](Bytes& b) { Put32(b, at.rootEntry + 4, 0x80000000u); }},
      {"language level goes deeper", [&](Bytes& b) { Put32(b, at.firstLangEntry + 4, 0x80000000u | 24); }},
      {"type entry without a directory", [&](Bytes& b) { Put32(b, at.rootEntry + 4, 24); }},
      {"subdirectory outside the section", [&](Bytes& b) { Put32(b, at.rootEntry + 4, 0x80000000u | 0x7FFFFF00u); }},
      {"data outside the file", [&](Bytes& b) { Put32(b, at.firstDataEntry, 0xFFFFFF00u); }},
      {"block longer than its data", [&](Bytes& b) { Put32(b, at.firstDataEntry + 4, 2000000); }},
      {"block shorter than its strings", [&](Bytes& b) { Put32(b, at.firstDataEntry + 4, 10); }},
      {"section raw data past the end", [&](Bytes& b) { Put32(b, at.sectionHeader + 20, 0xFFFFFFF0u); }},
      {"too many sections", [&](Bytes& b) { Put16(b, 0x80 + 6, 0xFFFF); }},
      {"PE header past the end", [&](Bytes& b) { Put32(b, 0x3C, 0xFFFFFFF0u); }},
      {"unknown optional header", [&](Bytes& b) { Put16(b, 0x80 + 24, 0x107); }},
      {"resource address at the top of the address space",
       [&](Bytes& b) { Put32(b, 0x80 + 24 + 112 + 16, 0xFFFFFFF8u); }},
  };
  for (const Case& c : cases) {
    // Each case damages a fresh copy, so one refusal cannot be owed to the damage of another.
    Bytes b = good;
    c.damage(b);
    std::string why;
    EXPECT_FALSE(ReadPeStrings(b, &why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
  std::string why;
  Bytes loop = good;
  Put32(loop, at.rootEntry + 4, 0x80000000u);
  ReadPeStrings(loop, &why);
  EXPECT_EQ(why, "the resource tree loops");
  // Every truncation of a good file is read without touching anything outside it.
  for (size_t n = 0; n < good.size(); n += 7) ReadPeStrings(std::span(good).first(n));
}

// With no section to map it through, the resource address 0x3000 lies nowhere. The refusal must
// come without asking the callback for zero bytes on the way.
TEST(PeResourcesTest, AHeaderWithNoSectionsIsRefusedWithoutEmptyReads) {
  Bytes pe = BuildPe(false, ConfigurationStrings(), {0x411});
  Put16(pe, 0x80 + 6, 0);
  bool emptyRead = false;
  std::string why;
  auto got = ReadPeStrings(
      pe.size(),
      [&](uint64_t off, std::span<uint8_t> dest) {
        // Once set, the flag stays set, so an empty request at any point of the read shows at the
        // end. The callback does not check the offset itself and relies on the reader keeping
        // within the size it was given.
        emptyRead = emptyRead || dest.empty();
        if (!dest.empty()) std::memcpy(dest.data(), pe.data() + off, dest.size());
        return true;
      },
      &why);
  EXPECT_FALSE(got);
  EXPECT_EQ(why, "an address lies outside the file's sections");
  EXPECT_FALSE(emptyRead);
}

TEST(PeResourcesTest, ReadsFromAFileWithAnArchiveAppended) {
  test::TempDir dir;
  Bytes exe = BuildPe(false, ConfigurationStrings(), {0x411});
  // The extra bytes belong to no section, so the reader has to go by the headers and not by the
  // file's length.
  exe.resize(exe.size() + 100000, 0xAB);
  dir.Write("GAME.EXE", exe);
  auto got = ReadPeStringsFromFile(dir.path() / "GAME.EXE");
  ASSERT_TRUE(got);
  // Id 6 was left at its default by ConfigurationById.
  EXPECT_EQ(*(*got)[6], "INIT.SO4");
  std::string why;
  EXPECT_FALSE(ReadPeStringsFromFile(dir.path() / "NONE.EXE", &why));
  EXPECT_FALSE(why.empty());
}

}  // namespace
}  // namespace m32vn
