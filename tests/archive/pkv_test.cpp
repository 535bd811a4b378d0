// The archive formats, their parsers on hostile input, name matching and the slots.
#include "formats/pkv.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "base/cp932.h"
#include "support/script_run.h"

namespace m32vn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Writes v with its lowest byte first over four bytes that are already there. The vector must
// reach at + 4, since nothing here grows it or checks the range.
void Put32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// 2024-03-15 13:30:10
const PKVTag kTagA{kAttrArchive, static_cast<uint16_t>((44 << 9) | (3 << 5) | 15),
                   static_cast<uint16_t>((13 << 11) | (30 << 5) | 5)};

// The contents are 12, 7 and 11 bytes long, so the members start at 0, 12 and 19 in the packed
// data, 30 bytes in all. The offset checks further down depend on these lengths. The tags cover a
// full date, attributes alone, and all zeros.
std::vector<PkvMemberSource> Members() {
  return {{"INIT.SO4", B("script bytes"), kTagA},
          {"BG01.BMP", B("picture"), PKVTag{kAttrArchive | kAttrReadOnly, 0, 0}},
          {"VOICE.WA1", B("voice data!"), PKVTag{}}};
}

// 28 bytes in front of the archive. Since the base is not zero, an offset left relative to the
// archive would differ from the absolute one and fail the checks.
const Bytes kStub = B("MZ-this-is-the-program-image");

// Reads from memory, counting the bytes asked for.
struct MemoryFile {
  Bytes bytes;
  uint64_t bytesRead = 0;
  // The returned function holds a pointer to this object, so the MemoryFile must stay alive and in
  // place while the reader is in use.
  ReadAtFn reader() {
    return [this](uint64_t off, std::span<uint8_t> dest) {
      // off is compared first so that the subtraction cannot wrap: with 10 bytes and off 12,
      // bytes.size() - off would be a huge number and let the copy run.
      if (off > bytes.size() || dest.size() > bytes.size() - off) return false;
      std::memcpy(dest.data(), bytes.data() + off, dest.size());
      bytesRead += dest.size();
      return true;
    };
  }
  // The size is taken at the call, so bytes that were cut short beforehand look to the loader like
  // a shorter file.
  PkvTables Load() { return LoadAppendedTables(bytes.size(), reader()); }
};

TEST(PkvFormatTest, TrailerRoundTripsAndNeedsBothSignaturesAndAZeroWord) {
  // The first two values are the words at offsets 16 and 20; the other six follow from offset 24,
  // four bytes each. The tag table starts where the directory ends: 300 + 44 = 344.
  PKVTrailer t{0, 0, 100, 200, 300, 44, 344, 32};
  auto raw = EncodeTrailer(t);
  EXPECT_EQ(std::string(raw.begin(), raw.begin() + 16), "PKV SYSTEM R-KIT");
  EXPECT_EQ(std::string(raw.begin() + 48, raw.end()), "pkv system r-kit");
  auto back = ParseTrailer(raw);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->base, 100u);
  EXPECT_EQ(back->dataSize, 200u);
  EXPECT_EQ(back->directoryOffset, 300u);
  EXPECT_EQ(back->directorySize, 44u);
  EXPECT_EQ(back->tagOffset, 344u);
  EXPECT_EQ(back->tagSize, 32u);
  // First and last byte of each checked range: the signature at 0 to 15, the zero word at 16 to
  // 19, the signature at 48 to 63. Flipping one bit is certain to change the byte, and each pass
  // starts from an intact copy.
  for (size_t at : {size_t{0}, size_t{15}, size_t{16}, size_t{19}, size_t{48}, size_t{63}}) {
    auto bad = raw;
    bad[at] ^= 0x01;
    EXPECT_FALSE(ParseTrailer(bad)) << "byte " << at;
  }
  auto reserved = raw;
  reserved[20] = 0x55;  // offset 20 is not read
  EXPECT_TRUE(ParseTrailer(reserved));
}

TEST(PkvFormatTest, AppendedArchiveLoadsWithAbsoluteOffsetsReadingOnlyItsTables) {
  MemoryFile f{BuildAppendedArchive(kStub, Members())};
  PkvTables t = f.Load();
  ASSERT_EQ(t.status, PkvStatus::Ok) << t.why;
  ASSERT_EQ(t.entries.size(), 3u);
  EXPECT_EQ(t.trailer.base, kStub.size());
  EXPECT_EQ(t.entries[0].name, "INIT.SO4");
  EXPECT_EQ(t.entries[0].offset, kStub.size());
  EXPECT_EQ(t.entries[1].offset, kStub.size() + 12);
  EXPECT_EQ(t.entries[2].size, 11u);
  EXPECT_EQ(t.tags[0].date, kTagA.date);
  EXPECT_EQ(t.tags[1].attributes, kAttrArchive | kAttrReadOnly);
  // The third member lies at 28 + 19 = 47. The bytes are fetched with the entry's offset alone,
  // without adding the base, so a relative offset would pick up the wrong text.
  EXPECT_EQ(std::string(f.bytes.begin() + static_cast<ptrdiff_t>(t.entries[2].offset),
                        f.bytes.begin() + static_cast<ptrdiff_t>(t.entries[2].offset + t.entries[2].size)),
            "voice data!");
  // Trailer, directory and tags: nothing of the stub or the members.
  EXPECT_EQ(f.bytesRead, 64u + 3 * 22 + 3 * 16);
}

TEST(PkvFormatTest, HostileAppendedArchivesAreRefused) {
  const Bytes good = BuildAppendedArchive(kStub, Members());
  const size_t tr = good.size() - 64;  // trailer start
  // Counted back from the end: 64 bytes of trailer, 3 * 16 = 48 of tags, 3 * 22 = 66 of directory.
  // The file has 236 bytes, so tr is 172 and dirAt is 58. A directory entry holds its name in 14
  // bytes, then the offset at 14 and the size at 18.
  const uint32_t dirAt = static_cast<uint32_t>(good.size() - 64 - 48 - 66);
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    PkvStatus expect;
  };
  // Each case changes one thing in an otherwise valid archive. A broken trailer means NotArchive;
  // a valid trailer with impossible tables means Damaged. For the count cases, 32 / 16 gives 2
  // tags for 3 entries, and 44 / 22 gives 2 entries for 3 tags. For the wrapping offset, 28 +
  // 0xFFFFFFFF is 27 in 32 bits, which lies inside the file, so the sum has to be made in a wider
  // type.
  const Case cases[] = {
      {"shorter than a trailer", [](Bytes& b) { b.resize(63); }, PkvStatus::NotArchive},
      {"word at 16 not zero", [&](Bytes& b) { Put32(b, tr + 16, 1); }, PkvStatus::NotArchive},
      {"lower-case signature wrong", [&](Bytes& b) { b[tr + 48] = 'P'; }, PkvStatus::NotArchive},
      {"base past the end", [&](Bytes& b) { Put32(b, tr + 24, 0x7FFFFFF0); }, PkvStatus::Damaged},
      {"directory past the end", [&](Bytes& b) { Put32(b, tr + 32, static_cast<uint32_t>(b.size())); },
       PkvStatus::Damaged},
      {"directory size past the end", [&](Bytes& b) { Put32(b, tr + 36, 0xFFFFFFF0); }, PkvStatus::Damaged},
      {"directory size not a multiple of 22", [&](Bytes& b) { Put32(b, tr + 36, 65); }, PkvStatus::Damaged},
      {"tag table past the end", [&](Bytes& b) { Put32(b, tr + 40, 0xFFFFFF00); }, PkvStatus::Damaged},
      {"tag table not a multiple of 16", [&](Bytes& b) { Put32(b, tr + 44, 47); }, PkvStatus::Damaged},
      {"fewer tags than entries", [&](Bytes& b) { Put32(b, tr + 44, 32); }, PkvStatus::Damaged},
      {"more tags than entries", [&](Bytes& b) { Put32(b, tr + 36, 44); }, PkvStatus::Damaged},
      {"member past the end", [&](Bytes& b) { Put32(b, dirAt + 22 + 18, 100000); }, PkvStatus::Damaged},
      {"member offset wraps", [&](Bytes& b) { Put32(b, dirAt + 14, 0xFFFFFFFF); }, PkvStatus::Damaged},
      {"name without its NUL", [&](Bytes& b) { std::memset(&b[dirAt + 44], 'A', 14); }, PkvStatus::Damaged},
  };
  for (const Case& c : cases) {
    MemoryFile f{good};
    c.damage(f.bytes);
    PkvTables t = f.Load();
    EXPECT_EQ(t.status, c.expect) << c.what;
    // A refused archive must not hand out the entries it had parsed before the fault was found.
    EXPECT_TRUE(t.entries.empty()) << c.what;
  }
}

TEST(PkvFormatTest, NoTagTableReadsAsZeroTags) {
  MemoryFile f{BuildAppendedArchive(kStub, Members(), /*withTags=*/false)};
  PkvTables t = f.Load();
  ASSERT_EQ(t.status, PkvStatus::Ok);
  EXPECT_TRUE(t.tags.empty());
  PkvArchive a("x", UniqueFd(), f.bytes.size(), t.entries, t.tags);
  EXPECT_FALSE(a.hasTags());
  PKVTag z = a.TagOf(0);
  // The OR is zero only if all three fields are zero.
  EXPECT_EQ(z.attributes | z.date | z.time, 0);
}

TEST(PkvFormatTest, DirectoryAndTagsRoundTrip) {
  // The second name has 13 characters, the most that fit a 14-byte field with its NUL. The member
  // is empty and starts at the very end of the data.
  std::vector<PKVEntry> e = {{"A.BIN", 0, 3}, {"1234567890123", 3, 0}};
  auto parsed = ParseDirectory(EncodeDirectory(e), 1000, nullptr);
  ASSERT_TRUE(parsed);
  EXPECT_EQ((*parsed)[1].name, "1234567890123");
  EXPECT_EQ((*parsed)[1].offset, 1003u);
  auto tags = ParseTags(EncodeTags({kTagA, PKVTag{}}), 2, nullptr);
  ASSERT_TRUE(tags);
  EXPECT_EQ((*tags)[0].time, kTagA.time);
  EXPECT_FALSE(ParseTags(EncodeTags({kTagA}), 2, nullptr));
  // With base 1000 the first member ends at 1003 and the empty one sits at 1003, so a file of 1003
  // bytes is just long enough and 1002 is one too few.
  EXPECT_TRUE(CheckMemberRanges(*parsed, 1003, nullptr));
  EXPECT_FALSE(CheckMemberRanges(*parsed, 1002, nullptr));
}

TEST(PkvFormatTest, DosTimesRoundTripAndClamp) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 15;
  t.tm_hour = 13;
  t.tm_min = 30;
  // An odd second shows the rounding: 11 is stored as 5 and comes back as 10. tm_mon counts from
  // 0, so the month 2 set above is stored as 3.
  t.tm_sec = 11;
  PKVTag tag = MakeTag(kAttrArchive, t);
  EXPECT_EQ(tag.date, (44 << 9) | (3 << 5) | 15);
  EXPECT_EQ(tag.time, (13 << 11) | (30 << 5) | 5);
  std::tm back = TagTime(tag);
  EXPECT_EQ(back.tm_year, t.tm_year);
  EXPECT_EQ(back.tm_mon, 2);
  EXPECT_EQ(back.tm_mday, 15);
  EXPECT_EQ(back.tm_sec, 10);  // two-second steps
  t.tm_year = 1975 - 1900;
  // A year before 1980 turns the whole date into 1 January 1980, dropping the month and day that t
  // still holds. A year past the seven-bit field stops at 127, which is 2107.
  EXPECT_EQ(MakeTag(0, t).date, (0 << 9) | (1 << 5) | 1);
  t.tm_year = 2200 - 1900;
  EXPECT_EQ(MakeTag(0, t).date >> 9, 127);
  // A zero tag must come back as zeros, day included, and not as the first representable date.
  std::tm zero = TagTime(PKVTag{});
  EXPECT_EQ(zero.tm_year | zero.tm_mday | zero.tm_hour, 0);
}

TEST(PkvNameTest, CaseFoldsOnlySingleByteLetters) {
  struct Case {
    std::string entry, request;
    bool match;
  };
  const std::string a = "\x83\x41.DAT";      // katakana A: trail byte 0x41 is 'A'
  const std::string small = "\x83\x61.DAT";  // another character whose trail byte is 'a'
  const std::string hyo = "\x95\x5C.BMP";    // its trail byte is a backslash
  const Case cases[] = {
      {"INIT.SO4", "init.so4", true},
      {"INIT.SO4", "Init.So4", true},
      {"INIT.SO4", "INIT.SO", false},
      {"INIT.SO4", "INIT.SO4X", false},
      {"INIT.SO4", "DATA\\INIT.SO4", false},
      {"INIT.SO4", "\\INIT.SO4", false},
      {"INIT.SO4", "./INIT.SO4", false},
      {a, "\x83\x41.dat", true},
      {a, small, false},
      {hyo, "\x95\x5C.bmp", true},
      {"", "", false},
  };
  for (const Case& c : cases) {
    PkvSlots slots;
    // The request goes through a slot lookup, so each case tests folding and comparison together.
    // The archive needs only its tables here: Exists has no member data to read.
    slots.Set(3, std::make_unique<PkvArchive>("x", UniqueFd(), 100, std::vector<PKVEntry>{{c.entry, 0, 1}},
                                              std::vector<PKVTag>{}));
    EXPECT_EQ(slots.Exists(c.request), c.match) << Cp932ToUtf8(c.entry) << " / " << Cp932ToUtf8(c.request);
  }
  // The backslash value 0x5C is the second byte of a double-byte character here, so a plain byte
  // search for a separator would give the wrong answer.
  EXPECT_FALSE(HasFolderPart(hyo));
  EXPECT_TRUE(HasFolderPart("A\\B"));
}

TEST(PkvNameTest, LowerSlotWinsThenDirectoryOrder) {
  PkvSlots slots;
  auto archive = [](std::vector<PKVEntry> e) {
    return std::make_unique<PkvArchive>("x", UniqueFd(), 1000, std::move(e), std::vector<PKVTag>{});
  };
  slots.Set(9, archive({{"SAME.DAT", 10, 1}}));
  // Two entries match SAME.DAT when case is ignored. The one at index 1 wins because it comes
  // first, although index 2 has the exact spelling. The slot was filled after slot 9, so the slot
  // number decides and not the order of the Set calls.
  slots.Set(7, archive({{"OTHER.DAT", 0, 1}, {"same.dat", 20, 2}, {"SAME.DAT", 30, 3}}));
  EXPECT_EQ(slots.MemberOffset("SAME.DAT"), 20);
  EXPECT_EQ(slots.MemberSize("Same.Dat"), 2);
  auto hit = slots.Find("same.DAT");
  ASSERT_TRUE(hit);
  EXPECT_EQ(hit->slot, 7);
  EXPECT_EQ(hit->index, 1);
  slots.Close(7);
  EXPECT_EQ(slots.MemberOffset("SAME.DAT"), 10);
  EXPECT_EQ(slots.MemberOffset("NONE.DAT"), -1);
  EXPECT_EQ(slots.MemberSize("NONE.DAT"), -1);
  EXPECT_FALSE(slots.Set(16, archive({})));
  EXPECT_FALSE(slots.Set(-1, archive({})));
  EXPECT_EQ(slots.at(16), nullptr);
}

// The index finds what a scan of the directory in order would, in a directory big enough
// for its places to collide, with names repeated in other cases and double-byte names.
TEST(PkvNameTest, IndexAgreesWithAScanInDirectoryOrder) {
  std::vector<PKVEntry> entries;
  for (int i = 0; i < 3000; ++i) {
    // Numbers start again at 2200, so entry 2201 has the same name as entry 1 and a lookup must
    // return 1.
    std::string name = "F" + std::to_string(i % 2200) + (i % 2 ? ".bmp" : ".BMP");
    // The second byte runs from 'A' to 'Z' but belongs to a double-byte character, so folding has
    // to leave it alone.
    if (i % 7 == 0) name = "\x83" + std::string(1, static_cast<char>('A' + i % 26)) + std::to_string(i % 50);
    entries.push_back({name, static_cast<uint64_t>(i), 1});
  }
  const PkvArchive archive("x", UniqueFd(), 3000, entries, {});
  std::vector<std::string> folded;
  for (const PKVEntry& e : entries) folded.push_back(FoldMemberName(e.name));
  auto scan = [&](const std::string& request) {
    // std::find returns the first match, which is the rule for duplicates that the index has to
    // reproduce.
    const auto at = std::find(folded.begin(), folded.end(), FoldMemberName(request));
    return at == folded.end() ? -1 : static_cast<int>(at - folded.begin());
  };
  std::vector<std::string> requests;
  for (const PKVEntry& e : entries) {
    requests.push_back(e.name);
    requests.push_back(FoldMemberName(e.name));
  }
  // F2200 is one past the highest number used, and f1.bm is a prefix of an existing name. The 0x83
  // stands in a literal of its own because a hex escape would otherwise swallow the a or A and the
  // digit after it.
  for (const char* extra : {"F2200.BMP",
                            "\x83"
                            "a1",
                            "\x83"
                            "A1",
                            "", "f1.bm"})
    requests.push_back(extra);
  for (const std::string& r : requests) ASSERT_EQ(archive.FindFolded(FoldMemberName(r)), scan(r)) << Cp932ToUtf8(r);
}

TEST(PkvNameTest, SafeNamesForHostFiles) {
  struct Case {
    std::string name;
    bool safe;
  };
  // The limit is 13 bytes, as in the directory field. A backslash is refused as a character of its
  // own but accepted as the second byte of a pair, and a lead byte with nothing after it is
  // refused.
  const Case cases[] = {
      {"INIT.SO4", true},
      {"\x95\x5C.BMP", true},
      {"1234567890123", true},
      {"12345678901234", false},
      {"", false},
      {".", false},
      {"..", false},
      {"A..B", false},
      {"A\\B", false},
      {"A/B", false},
      {"C:X", false},
      {"A\nB", false},
      {std::string("A\x7F"), false},
      {"\x83", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsSafeMemberName(c.name, nullptr), c.safe) << Cp932ToUtf8(c.name);
}

TEST(PkvArchiveTest, BothFormsOpenFromFilesAndMemberReadersStopAtTheMemberEnd) {
  test::TempDir dir;
  dir.Write("GAME.EXE", BuildAppendedArchive(kStub, Members()));
  SplitArchive split = BuildSplitArchive(Members());
  dir.Write("G.DAT", split.data);
  dir.Write("G.LST", split.directory);
  dir.Write("G.TAG", split.tags);

  PkvStatus st;
  auto appended = PkvArchive::OpenAppended(dir.path() / "GAME.EXE", &st);
  ASSERT_TRUE(appended);
  auto three = PkvArchive::OpenSplit(dir.path() / "G.DAT", dir.path() / "G.LST", dir.path() / "G.TAG", &st);
  ASSERT_TRUE(three);
  auto untagged = PkvArchive::OpenSplit(dir.path() / "G.DAT", dir.path() / "G.LST", "", &st);
  ASSERT_TRUE(untagged);
  EXPECT_FALSE(untagged->hasTags());
  EXPECT_EQ(three->TagOf(0).date, kTagA.date);
  // In the split form the data file starts with the first member, so the offset is 12, where the
  // appended form has 28 + 12 = 40.
  EXPECT_EQ(three->entries()[1].offset, 12u);

  // The raw pointers only select which owner to move into the slot. On the second pass appended is
  // already empty, so the comparison fails and three is moved.
  for (PkvArchive* a : {appended.get(), three.get()}) {
    PkvSlots slots;
    slots.Set(7, a == appended.get() ? std::move(appended) : std::move(three));
    auto reader = slots.OpenMember("bg01.bmp");
    ASSERT_TRUE(reader);
    // The slot may go away: the reader has a descriptor of its own.
    slots.CloseAll();
    EXPECT_EQ(reader->size(), 7u);
    uint8_t buf[64];
    EXPECT_EQ(reader->Read(std::span(buf, 3)), 3);
    EXPECT_EQ(reader->Read(buf), 4);  // stops at the member's end
    EXPECT_EQ(std::string(buf, buf + 4), "ture");
    EXPECT_EQ(reader->Read(buf), 0);
    EXPECT_TRUE(reader->Seek(0));
    // The member has 7 bytes, so 8 is out of range. The refused seek must leave the position at 0,
    // or the next read would not return all 7.
    EXPECT_FALSE(reader->Seek(8));
    EXPECT_EQ(reader->Read(buf), 7);
  }

  EXPECT_FALSE(PkvArchive::OpenAppended(dir.path() / "G.DAT", &st));
  // G.DAT can be opened but has no trailer, which is reported differently from a path that cannot
  // be opened.
  EXPECT_EQ(st, PkvStatus::NotArchive);
  EXPECT_FALSE(PkvArchive::OpenAppended(dir.path() / "NONE.EXE", &st));
  EXPECT_EQ(st, PkvStatus::CannotOpen);
  EXPECT_FALSE(PkvArchive::OpenAppended(dir.path(), &st));  // a folder is no file
  EXPECT_EQ(st, PkvStatus::CannotOpen);
  // A data file too short for its directory.
  dir.Write("SHORT.DAT", B("tiny"));
  // The directory's first member alone needs 12 bytes and the file has 4.
  EXPECT_FALSE(PkvArchive::OpenSplit(dir.path() / "SHORT.DAT", dir.path() / "G.LST", "", &st));
  EXPECT_EQ(st, PkvStatus::Damaged);
}

}  // namespace
}  // namespace m32vn
