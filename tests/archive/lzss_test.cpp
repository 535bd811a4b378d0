/*
 * Checks the LZSS decoder and encoder and the four byte marker in front of packed files. Seeded
 * generators make script-like, random and low-entropy input, so each run sees the same bytes.
 * Encoded blocks go back through LzssDecode, through a plain reference decoder and through an
 * exhaustive search that judges each choice of the encoder. Blocks built by hand or from random
 * streams go through a wrapper that surrounds the target with guard bytes. The tests share helpers
 * but no state, so they can run in any order.
 */
#include "formats/lzss.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace m32vn {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes B(std::string_view s) { return Bytes(s.begin(), s.end()); }

// ---- Deterministic inputs -------------------------------------------------------------

struct Rng {
  uint64_t state;
  uint64_t Next() {  // splitmix64
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Gives 0 to n - 1. A zero n would divide by zero, so callers pass at least 1.
  uint32_t Below(uint32_t n) { return static_cast<uint32_t>(Next() % n); }
};

// Something like a compiled script: instruction headers from a small opcode set, small
// integer operands, variable numbers and Shift-JIS text with recurring phrases.
Bytes ScriptLike(size_t size, uint64_t seed) {
  Rng rng{seed};
  static constexpr uint16_t kOps[] = {0x0201, 0x0202, 0x0210, 0x00E0, 0x00E1, 0x0120, 0x0005};
  Bytes phrases[6];
  for (auto& p : phrases) {
    size_t chars = 3 + rng.Below(10);
    for (size_t i = 0; i < chars; ++i) {
      p.push_back(0x82 + static_cast<uint8_t>(rng.Below(2)));
      p.push_back(0x9F + static_cast<uint8_t>(rng.Below(80)));
    }
  }
  Bytes out;
  while (out.size() < size) {
    const uint16_t op = kOps[rng.Below(std::size(kOps))];
    Bytes body;
    switch (rng.Below(3)) {
      case 0:  // small integer operands
        for (uint32_t n = 1 + rng.Below(4); n > 0; --n) {
          // One operand in four lies from 1000 to 1023, the others from 0 to 15, so the upper
          // bytes are mostly zero and repeat often, which gives the encoder matches to find.
          const uint32_t v = rng.Below(4) == 0 ? 1000 + rng.Below(24) : rng.Below(16);
          for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
        break;
      case 1:  // text: phrases and fresh characters
        for (uint32_t n = 1 + rng.Below(4); n > 0; --n) {
          if (rng.Below(3) != 0) {
            const Bytes& p = phrases[rng.Below(std::size(phrases))];
            body.insert(body.end(), p.begin(), p.end());
          } else {
            body.push_back(0x88 + static_cast<uint8_t>(rng.Below(20)));
            body.push_back(0x40 + static_cast<uint8_t>(rng.Below(180)));
          }
        }
        body.push_back(0);
        break;
      default:  // raw words
        for (uint32_t n = rng.Below(3); n > 0; --n) {
          const uint32_t v = static_cast<uint32_t>(rng.Next());
          for (int b = 0; b < 4; ++b) body.push_back(static_cast<uint8_t>(v >> (8 * b)));
        }
    }
    // The length counts the four header bytes as well, and both header words go out low byte
    // first.
    const size_t len = 4 + body.size();
    out.push_back(static_cast<uint8_t>(op));
    out.push_back(static_cast<uint8_t>(op >> 8));
    out.push_back(static_cast<uint8_t>(len));
    out.push_back(static_cast<uint8_t>(len >> 8));
    out.insert(out.end(), body.begin(), body.end());
  }
  // The last instruction may run past the wanted size and is then cut in the middle.
  out.resize(size);
  return out;
}

// A small alphabet makes repeats frequent, so 3 or 4 gives many matches, while the full 256 gives
// noise that does not shrink.
Bytes Random(size_t size, uint64_t seed, uint32_t alphabet = 256) {
  Rng rng{seed};
  Bytes out(size);
  for (auto& b : out) b = static_cast<uint8_t>(rng.Below(alphabet));
  return out;
}

uint64_t Fnv1a64(std::span<const uint8_t> data) {
  uint64_t h = 0xCBF29CE484222325ull;
  for (uint8_t b : data) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

// ---- Helpers ----------------------------------------------------------------------------

// A block as the archive builder makes it: size word = stream length.
Bytes Block(uint32_t unpacked, const Bytes& stream) {
  Bytes b(8 + stream.size());
  const uint32_t words[2] = {static_cast<uint32_t>(stream.size()), unpacked};
  // i / 4 picks the word and i % 4 its byte, low byte first: i = 5 is the second byte of the
  // unpacked size. LzssEncode puts the length of the whole block into the size word, not just the
  // stream's, so the decoder has to accept both.
  for (int i = 0; i < 8; ++i) b[i] = static_cast<uint8_t>(words[i / 4] >> (8 * (i % 4)));
  std::copy(stream.begin(), stream.end(), b.begin() + 8);
  return b;
}

Bytes Encode(std::span<const uint8_t> src) {
  // At worst everything is a literal, nine bytes for eight. The extra 64 bytes cover the 8 byte
  // header and a last flag byte for an incomplete group. A result of 0 can then only mean an
  // error, as even an empty source gives a header.
  Bytes out(src.size() * 9 / 8 + 64);
  const size_t n = LzssEncode(src, out);
  EXPECT_NE(n, 0u);
  out.resize(n);
  return out;
}

// The decoding steps written out plainly over a real ring window, as the yardstick for
// the optimised decoder. Stops where the stream ends.
Bytes PlainDecode(std::span<const uint8_t> block, int64_t limit = -1) {
  std::array<uint8_t, 4096> w{};
  size_t i = 0;
  // The window starts with a pattern that streams may refer to: 13 of each byte value up to 3327,
  // a rising ramp from 3328, a falling one from 3584, 128 zeros from 3840 and 110 spaces from
  // 3968. The 18 bytes from 4078 on stay zero, and output starts there.
  for (int v = 0; v < 256; ++v)
    for (int n = 0; n < 13; ++n) w[i++] = static_cast<uint8_t>(v);
  for (int v = 0; v < 256; ++v) w[i++] = static_cast<uint8_t>(v);
  for (int v = 255; v >= 0; --v) w[i++] = static_cast<uint8_t>(v);
  i += 128;
  for (int n = 0; n < 110; ++n) w[i++] = ' ';
  // The cast on the last byte keeps the shift by 24 unsigned, since a value of 0x80 or more would
  // not fit an int.
  const uint32_t unpacked = block[4] | block[5] << 8 | block[6] << 16 | uint32_t{block[7]} << 24;
  // A negative limit means none, while 0 is a real limit that decodes nothing.
  const uint64_t n = limit >= 0 && static_cast<uint64_t>(limit) < unpacked ? limit : unpacked;
  Bytes out;
  size_t in = 8;
  unsigned r = 4078;
  while (out.size() < n) {
    if (in >= block.size()) return out;
    unsigned flags = block[in++];
    for (int bit = 0; bit < 8 && out.size() < n; ++bit, flags >>= 1) {
      if (flags & 1) {
        if (in >= block.size()) return out;
        out.push_back(w[r] = block[in++]);
        r = (r + 1) & 4095;
      } else {
        if (in + 2 > block.size()) return out;
        // The first byte and the high half of the second form a 12 bit position, and the low half
        // plus 3 is the length, 3 to 18. EE F1 is thus position 0xFEE = 4078 and length 4.
        unsigned p = block[in] | (block[in + 1] & 0xF0) << 4;
        uint64_t len = (block[in + 1] & 0x0F) + 3;
        in += 2;
        len = std::min<uint64_t>(len, n - out.size());
        for (uint64_t k = 0; k < len; ++k) {
          // Copying byte by byte lets a reference read what it has just written. After one X, a
          // reference to that X with length 18 yields 18 more.
          const uint8_t c = w[p];
          p = (p + 1) & 4095;
          out.push_back(w[r] = c);
          r = (r + 1) & 4095;
        }
      }
    }
  }
  return out;
}

// Decodes into a buffer with guard bytes on both sides of the target and checks that the
// guards and the zero fill behind the decoded part hold.
Bytes DecodeChecked(std::span<const uint8_t> block, size_t destSize, int64_t limit, size_t* decoded) {
  constexpr size_t kGuard = 32;
  Bytes buf(destSize + 2 * kGuard, 0xA5);
  std::span<uint8_t> dest(buf.data() + kGuard, destSize);
  *decoded = LzssDecode(block, dest, limit);
  // The target is the smallest of unpacked size, limit and destination size. A stream that ends
  // early must leave zeros up to there, and nothing behind it may be touched. Without a full
  // header the target is 0, so the whole buffer has to stay as it was.
  uint64_t target = 0;
  if (auto h = ReadPackedHeader(block)) {
    target = h->unpackedSize;
    if (limit >= 0) target = std::min<uint64_t>(target, limit);
    target = std::min<uint64_t>(target, destSize);
  }
  EXPECT_LE(*decoded, target);
  for (size_t i = 0; i < kGuard; ++i) EXPECT_EQ(buf[i], 0xA5) << "wrote before dest";
  for (size_t i = kGuard + target; i < buf.size(); ++i)
    EXPECT_EQ(buf[i], 0xA5) << "wrote past the target at " << i - kGuard;
  for (size_t i = *decoded; i < target; ++i) EXPECT_EQ(dest[i], 0) << "no zero fill at " << i;
  return Bytes(dest.begin(), dest.begin() + *decoded);
}

// ---- Decoder ----------------------------------------------------------------------------

struct DecodeCase {
  const char* name;
  uint32_t unpacked;
  Bytes stream;
  int64_t limit;
  Bytes expected;
};

TEST(LzssDecode, HandMadeBlocks) {
  const DecodeCase cases[] = {
      // Reads no flag byte: the block ends right after the header (ASan would notice).
      {"empty", 0, {}, -1, {}},
      // 'A', 'B', the pair again from 4078 overlapping its own output, 'C', three of the
      // 13 'A's of the pattern at 13 * 0x41.
      {"small mixed", 10, {0x0B, 'A', 'B', 0xEE, 0xF1, 'C', 0x4D, 0x30}, -1, B("ABABABCAAA")},
      {"spaces at 3968", 18, {0x00, 0x80, 0xFF}, -1, Bytes(18, ' ')},
      // Five of the rising ramp from 3328 + 16, three of the falling one from 3584.
      {"ramps", 8, {0x00, 0x10, 0xD2, 0x00, 0xE0}, -1, {0x10, 0x11, 0x12, 0x13, 0x14, 0xFF, 0xFE, 0xFD}},
      {"r-1 length 18 repeats", 19, {0x01, 'X', 0xEE, 0xFF}, -1, Bytes(19, 'X')},
      {"limit inside a reference", 19, {0x01, 'X', 0xEE, 0xFF}, 7, Bytes(7, 'X')},
      {"unpacked size inside a reference", 5, {0x01, 'X', 0xEE, 0xFF}, -1, Bytes(5, 'X')},
      {"limit above unpacked size", 3, {0x07, 'a', 'b', 'c', 'd'}, 100, B("abc")},
      {"limit zero", 3, {0x07, 'a', 'b', 'c'}, 0, {}},
      // From the pattern (two spaces) into bytes written moments ago, then into its own.
      {"pattern then output", 7, {0x03, 'a', 'b', 0xEC, 0xF2}, -1, B("ab  ab ")},
      // From 4092 on through the end of the window to the 1s that start at 13.
      {"wrap to position 0", 18, {0x00, 0xFC, 0xFF}, -1, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {"trailing bytes ignored", 2, {0x03, 'h', 'i', 0x55, 0x66}, -1, B("hi")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes block = Block(c.unpacked, c.stream);
    size_t decoded = 0;
    const Bytes out = DecodeChecked(block, c.unpacked, c.limit, &decoded);
    EXPECT_EQ(decoded, c.expected.size());
    EXPECT_EQ(out, c.expected);
    // The reference decoder is held to the hand-written results too, since the random tests rely
    // on it.
    EXPECT_EQ(PlainDecode(block, c.limit), c.expected);
  }
}

TEST(LzssDecode, ShortHeaderDecodesNothing) {
  for (size_t n = 0; n < 8; ++n) {
    const Bytes block(n, 0x11);
    EXPECT_FALSE(ReadPackedHeader(block).has_value());
    // Starts at 1 so that the 0 checked below must have been written by the decoder.
    size_t decoded = 1;
    DecodeChecked(block, 16, -1, &decoded);
    EXPECT_EQ(decoded, 0u);
  }
  const auto h = ReadPackedHeader(Bytes{1, 2, 3, 4, 5, 6, 7, 8});
  ASSERT_TRUE(h.has_value());
  EXPECT_EQ(h->sizeWord, 0x04030201u);
  EXPECT_EQ(h->unpackedSize, 0x08070605u);
}

TEST(LzssDecode, SmallDestinationCapsTheOutput) {
  // One literal and the first three bytes of an 18 byte reference fill the four bytes, so the cut
  // falls inside the reference.
  const Bytes block = Block(19, {0x01, 'X', 0xEE, 0xFF});
  size_t decoded = 0;
  EXPECT_EQ(DecodeChecked(block, 4, -1, &decoded), Bytes(4, 'X'));
  EXPECT_EQ(decoded, 4u);
}

// Random streams exercise every path of the decoder (whole groups, the careful tail,
// sources in the pattern, wrap-around, damage) against the plain version.
TEST(LzssDecode, MatchesPlainDecoderOnRandomStreams) {
  Rng rng{7};
  for (int iter = 0; iter < 3000; ++iter) {
    const size_t streamLen = rng.Below(4) == 0 ? rng.Below(40) : rng.Below(3000);
    Bytes stream(streamLen);
    const uint32_t literalBias = rng.Below(4);  // how often flag bits are set
    for (auto& b : stream) {
      b = static_cast<uint8_t>(rng.Next());
      // Joining two random bytes with AND leaves a bit set one time in four instead of two, which
      // gives these streams more references.
      if (literalBias == 0) b &= static_cast<uint8_t>(rng.Next());
    }
    const uint32_t bound = LzssMaxUnpackedSize(streamLen);
    // May exceed what the stream can yield by up to 19 bytes, so some headers promise more than
    // there is.
    const uint32_t unpacked = rng.Below(bound + 20);
    const int64_t limit = rng.Below(3) == 0 ? static_cast<int64_t>(rng.Below(unpacked + 2)) : -1;
    const size_t destSize = rng.Below(5) == 0 ? rng.Below(unpacked + 1) : unpacked;
    const Bytes block = Block(unpacked, stream);
    size_t decoded = 0;
    const Bytes out = DecodeChecked(block, destSize, limit, &decoded);
    Bytes plain = PlainDecode(block, limit);
    // The reference decoder knows no destination size, so its output is cut afterwards to compare.
    if (plain.size() > destSize) plain.resize(destSize);
    ASSERT_EQ(out, plain) << "iteration " << iter;
  }
}

TEST(LzssDecode, TruncatedBlocksStopInsideTheBlock) {
  const Bytes src = ScriptLike(3000, 11);
  const Bytes block = Encode(src);
  for (size_t cut = 0; cut < block.size(); ++cut) {
    // An exact-size heap copy, so any read past the cut is an ASan error.
    const Bytes part(block.begin(), block.begin() + static_cast<ptrdiff_t>(cut));
    size_t decoded = 0;
    const Bytes out = DecodeChecked(part, src.size(), -1, &decoded);
    // Below 8 bytes the header is incomplete and nothing may come out. From there on any cut has
    // to cost at least one byte of output, and what does come out must be a true beginning of the
    // source.
    ASSERT_LT(decoded, cut < 8 ? 1 : src.size()) << "cut " << cut;
    ASSERT_TRUE(std::equal(out.begin(), out.end(), src.begin())) << "cut " << cut;
  }
}

TEST(LzssMaxUnpackedSize, IsReachedAndNeverExceeded) {
  // A full group is one flag byte and eight references of two bytes, so 17 bytes give 8 * 18 =
  // 144. An 18th byte can only be the next flag byte and adds nothing. Two bytes are a flag byte
  // and one literal, and huge lengths stop at the largest 32 bit value.
  EXPECT_EQ(LzssMaxUnpackedSize(0), 0u);
  EXPECT_EQ(LzssMaxUnpackedSize(1), 0u);
  EXPECT_EQ(LzssMaxUnpackedSize(2), 1u);
  EXPECT_EQ(LzssMaxUnpackedSize(3), 18u);
  EXPECT_EQ(LzssMaxUnpackedSize(17), 144u);
  EXPECT_EQ(LzssMaxUnpackedSize(18), 144u);
  EXPECT_EQ(LzssMaxUnpackedSize(SIZE_MAX), UINT32_MAX);
  // The richest stream of each length: all references, an odd byte as a literal.
  for (size_t len = 0; len <= 60; ++len) {
    Bytes stream;
    while (stream.size() < len) {
      const size_t left = len - stream.size();
      // left is at least 1 inside the loop, so left - 1 cannot wrap. With 6 bytes left, five
      // follow the flag byte: two references and a literal, whose flag is bit 2, and the output is
      // 2 * 18 + 1 = 37 bytes.
      const size_t refs = std::min<size_t>(8, (left - 1) / 2);
      const bool literal = refs < 8 && (left - 1) % 2 == 1;
      stream.push_back(literal ? static_cast<uint8_t>(1u << refs) : 0);
      for (size_t k = 0; k < refs; ++k) {
        stream.push_back(0x00);
        stream.push_back(0x0F);
      }
      if (literal) stream.push_back('L');
    }
    const uint32_t bound = LzssMaxUnpackedSize(len);
    size_t decoded = 0;
    // The header asks for one byte more than the bound, so it is the end of the stream that stops
    // the decoder and not the announced size.
    DecodeChecked(Block(bound + 1, stream), bound + 1, -1, &decoded);
    EXPECT_EQ(decoded, bound) << "stream length " << len;
  }
}

// ---- Encoder ----------------------------------------------------------------------------

struct EncodeCase {
  const char* name;
  Bytes src;
  size_t capacity;
  Bytes expectedStream;  // after the header; ignored when expectZero
  bool expectZero;
};

TEST(LzssEncode, HandCheckedBlocks) {
  // ED F0 means position 0xFED = 4077 and length 3. That is the last space of the pattern, and the
  // match runs on into the text being encoded. The capacity counts the 8 header bytes, so these 3
  // stream bytes need exactly 11. Two equal bytes stay literals because a reference covers at
  // least three.
  const EncodeCase cases[] = {
      {"empty", {}, 8, {}, false},
      {"empty without room for the header", {}, 7, {}, true},
      // Only 4060..4078 are searchable at first: the spaces match 4077, the zeros nothing.
      {"three spaces", B("   "), 64, {0x00, 0xED, 0xF0}, false},
      {"three zeros", Bytes(3, 0), 64, {0x07, 0, 0, 0}, false},
      {"three spaces, exact capacity", B("   "), 11, {0x00, 0xED, 0xF0}, false},
      {"three spaces, one byte short", B("   "), 10, {}, true},
      {"one byte", B("A"), 64, {0x01, 'A'}, false},
      {"one byte, capacity = length", B("A"), 1, {}, true},
      {"two bytes", B("AB"), 64, {0x03, 'A', 'B'}, false},
      {"two equal bytes", B("  "), 64, {0x03, ' ', ' '}, false},
      {"two bytes, capacity = length", B("AB"), 2, {}, true},
      // 'a', then the other 18 from the byte just written.
      {"run", Bytes(19, 'a'), 64, {0x01, 'a', 0xEE, 0xFF}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Bytes dest(c.capacity, 0xCC);
    const size_t n = LzssEncode(c.src, dest);
    if (c.expectZero) {
      EXPECT_EQ(n, 0u);
      continue;
    }
    ASSERT_EQ(n, 8 + c.expectedStream.size());
    const auto h = ReadPackedHeader(dest);
    EXPECT_EQ(h->sizeWord, n);
    EXPECT_EQ(h->unpackedSize, c.src.size());
    EXPECT_EQ(Bytes(dest.begin() + 8, dest.begin() + static_cast<ptrdiff_t>(n)), c.expectedStream);
  }
}

TEST(LzssEncode, CapacityIsCheckedExactly) {
  for (const Bytes& src : {ScriptLike(5000, 3), Random(700, 4), Random(100, 5, 4)}) {
    const Bytes block = Encode(src);
    Bytes dest(block.size());
    EXPECT_EQ(LzssEncode(src, dest), block.size());
    EXPECT_EQ(dest, block);
    Bytes shorter(block.size() - 1);
    // One byte less than needed must give 0 and not a shortened block.
    EXPECT_EQ(LzssEncode(src, shorter), 0u);
  }
  // Callers offer the source length: data that does not shrink is refused.
  const Bytes noise = Random(4096, 6);
  Bytes dest(noise.size());
  EXPECT_EQ(LzssEncode(noise, dest), 0u);
}

TEST(LzssRoundTrip, AllShortLengths) {
  const Bytes script = ScriptLike(600, 21);
  const Bytes noise = Random(600, 22);
  const Bytes lowEntropy = Random(600, 23, 3);
  for (const Bytes* data : {&script, &noise, &lowEntropy}) {
    for (size_t len = 0; len <= 600; ++len) {
      const std::span<const uint8_t> src(data->data(), len);
      const Bytes block = Encode(src);
      // The extra byte lies just behind the target and must keep its value, so a write one past
      // the end shows at each length.
      Bytes out(len + 1, 0xEE);
      ASSERT_EQ(LzssDecode(block, std::span(out).first(len)), len);
      ASSERT_TRUE(std::equal(src.begin(), src.end(), out.begin())) << "length " << len;
      ASSERT_EQ(out[len], 0xEE);
    }
  }
}

TEST(LzssRoundTrip, LargeBuffers) {
  const Bytes inputs[] = {ScriptLike(300'000, 31), Random(150'000, 32), Bytes(70'000, 0), Bytes(70'000, ' '),
                          Random(200'000, 33, 2)};
  for (const auto& src : inputs) {
    const Bytes block = Encode(src);
    Bytes out(src.size());
    ASSERT_EQ(LzssDecode(block, out), src.size());
    ASSERT_EQ(out, src);
    // Decoding with the plain version as well rules out an encoder and decoder that share a
    // mistake and agree only with each other.
    EXPECT_EQ(PlainDecode(block), src);
  }
  EXPECT_LT(Encode(inputs[0]).size(), inputs[0].size() / 2);
}

TEST(LzssRoundTrip, ConcurrentCallsDoNotInterfere) {
  const Bytes src = ScriptLike(200'000, 41);
  const Bytes expected = Encode(src);
  std::vector<std::thread> threads;
  // Each thread writes its own element and the main thread reads them after the joins, so no lock
  // is needed. The lambda takes t by value because the loop goes on changing it.
  bool ok[4] = {};
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      bool good = true;
      for (int i = 0; i < 3; ++i) {
        Bytes block(src.size() * 9 / 8 + 64);
        block.resize(LzssEncode(src, block));
        Bytes out(src.size());
        good = good && block == expected && LzssDecode(block, out) == src.size() && out == src;
      }
      ok[t] = good;
    });
  }
  for (auto& th : threads) th.join();
  for (bool b : ok) EXPECT_TRUE(b);
}

// The encoder's choices checked from the outside by exhaustive search: replaying the
// window and the set of searchable positions, every item must be the longest match
// available (capped at the bytes left), a literal exactly when that is 2 or less, and a
// reference must name a position that holds a longest match.
void CheckLongestMatches(const Bytes& src) {
  const Bytes block = Encode(src);
  // The 17 extra bytes repeat the start of the window, so a comparison of 18 bytes from position
  // 4095 runs straight on without wrapping.
  std::array<uint8_t, 4096 + 17> text{};
  {
    size_t i = 0;
    for (int v = 0; v < 256; ++v)
      for (int n = 0; n < 13; ++n) text[i++] = static_cast<uint8_t>(v);
    for (int v = 0; v < 256; ++v) text[i++] = static_cast<uint8_t>(v);
    for (int v = 255; v >= 0; --v) text[i++] = static_cast<uint8_t>(v);
    i += 128;
    for (int n = 0; n < 110; ++n) text[i++] = ' ';
    for (int n = 0; n < 17; ++n) text[4096 + n] = text[n];
  }
  std::vector<uint8_t> searchable(4096, 0);
  auto common = [&](unsigned a, unsigned b) {
    unsigned n = 0;
    while (n < 18 && text[a + n] == text[b + n]) ++n;
    return n;
  };
  auto longest = [&](unsigned r) {
    unsigned best = 0;
    for (unsigned q = 0; q < 4096; ++q)
      if (searchable[q]) best = std::max(best, common(r, q));
    return best;
  };

  size_t in = 8;
  unsigned flags = 0, bitsLeft = 0;
  size_t next = 0, len = 0;
  // r is the position being encoded and s the place for the next source byte, 18 ahead of r around
  // the ring. New text therefore overwrites the oldest position first.
  unsigned s = 0, r = 4078;
  while (len < 18 && next < src.size()) text[r + len++] = src[next++];
  for (unsigned i = 1; i <= 18; ++i) searchable[r - i] = 1;
  // Searched before r itself is marked, because a position would otherwise match itself at full
  // length.
  unsigned best = longest(r);
  searchable[r] = 1;
  size_t items = 0;
  while (len > 0) {
    if (bitsLeft == 0) {
      ASSERT_LT(in, block.size());
      flags = block[in++];
      bitsLeft = 8;
    }
    const bool literal = flags & 1;
    flags >>= 1;
    --bitsLeft;
    // Near the end the match may run past the last source byte into stale text, so the usable
    // length is capped at the bytes left. The search result itself stays uncapped for the position
    // check below.
    const unsigned want = static_cast<unsigned>(std::min<size_t>(best, len));
    unsigned covered = 1;
    if (want <= 2) {
      ASSERT_TRUE(literal) << "item " << items << " should be a literal";
      ASSERT_LT(in, block.size());
      ASSERT_EQ(block[in++], text[r]);
    } else {
      ASSERT_FALSE(literal) << "item " << items << " misses a match of " << want;
      ASSERT_LE(in + 2, block.size());
      const unsigned pos = block[in] | (block[in + 1] & 0xF0) << 4;
      covered = (block[in + 1] & 0x0F) + 3u;
      in += 2;
      ASSERT_EQ(covered, want) << "item " << items;
      ASSERT_TRUE(searchable[pos] && pos != r) << "item " << items;
      ASSERT_EQ(common(r, pos), best) << "item " << items;
    }
    ++items;
    for (unsigned i = 0; i < covered; ++i) {
      // The byte at s is about to be replaced, so matches may no longer start there. This has to
      // come before the next search.
      searchable[s] = 0;
      if (next < src.size()) {
        text[s] = src[next++];
        // Keeps the repeated start behind the window in step with the window itself.
        if (s < 17) text[s + 4096] = text[s];
      } else {
        // With the source used up the lookahead shrinks instead of being refilled, and at 0 the
        // outer loop ends.
        --len;
      }
      s = (s + 1) & 4095;
      r = (r + 1) & 4095;
      if (len != 0) {
        best = longest(r);
        searchable[r] = 1;
      }
    }
  }
  // The items must use up the block exactly, so bytes left over at its end count as an error.
  EXPECT_EQ(in, block.size());
  EXPECT_EQ(items > 0, !src.empty());
}

TEST(LzssEncode, EveryItemIsALongestMatch) {
  CheckLongestMatches(ScriptLike(12'000, 51));
  CheckLongestMatches(Random(6'000, 52, 4));
  CheckLongestMatches(Bytes(300, ' '));
  for (size_t len = 0; len < 40; ++len) CheckLongestMatches(Random(len, 53 + len, 3));
}

// Ties between equally long matches are decided by the tree walk; this pins the exact
// output so any change to it shows.
TEST(LzssEncode, GoldenOutput) {
  Bytes src = ScriptLike(65536 - 4096, 61);
  const Bytes tail = Random(4096, 62, 8);
  src.insert(src.end(), tail.begin(), tail.end());
  const Bytes block = Encode(src);
  // A different choice between equal matches would still decode correctly and pass the other
  // tests, but it changes the hash here.
  EXPECT_EQ(block.size(), 25885u);
  EXPECT_EQ(Fnv1a64(block), 0xAC9A2C4DB3055605ull);
}

// ---- MarkedFile -------------------------------------------------------------------------

TEST(MarkedFile, Parse) {
  struct Case {
    Bytes file;
    bool valid;
    bool packed;
    Bytes body;
  };
  // The marker is 00 FF 80 and a flag byte. Three bytes are too short, and a wrong byte in the
  // marker is refused. An empty body is valid, and flag 0x7F counts as packed just as 1 does.
  const Case cases[] = {
      {{}, false, false, {}},
      {{0x00, 0xFF, 0x80}, false, false, {}},
      {{0x00, 0xFF, 0x81, 0x01}, false, false, {}},
      {{0x01, 0xFF, 0x80, 0x00, 'x'}, false, false, {}},
      {{0x00, 0xFF, 0x80, 0x00}, true, false, {}},
      {{0x00, 0xFF, 0x80, 0x00, 'r', 'a', 'w'}, true, false, B("raw")},
      {{0x00, 0xFF, 0x80, 0x01, 'p'}, true, true, B("p")},
      {{0x00, 0xFF, 0x80, 0x7F, 'p'}, true, true, B("p")},
  };
  for (const auto& c : cases) {
    const auto view = ParseMarkedFile(c.file);
    ASSERT_EQ(view.has_value(), c.valid);
    if (!view) continue;
    EXPECT_EQ(view->packed, c.packed);
    EXPECT_EQ(Bytes(view->body.begin(), view->body.end()), c.body);
  }
}

TEST(MarkedFile, MakeAndReadBackPackedSave) {
  const Bytes save = ScriptLike(10'000, 71);
  const Bytes file = MakeMarkedFile(Encode(save), 1);
  EXPECT_EQ(Bytes(file.begin(), file.begin() + 4), (Bytes{0x00, 0xFF, 0x80, 0x01}));
  const auto view = ParseMarkedFile(file);
  ASSERT_TRUE(view && view->packed);
  const auto h = ReadPackedHeader(view->body);
  ASSERT_TRUE(h);
  // The size word covers the packed block with its header but not the four marker bytes in front.
  EXPECT_EQ(h->sizeWord, view->body.size());
  Bytes out(h->unpackedSize);
  EXPECT_EQ(LzssDecode(view->body, out), save.size());
  EXPECT_EQ(out, save);

  const Bytes raw = MakeMarkedFile(B("abc"), 0);
  EXPECT_EQ(raw, (Bytes{0x00, 0xFF, 0x80, 0x00, 'a', 'b', 'c'}));
}

}  // namespace
}  // namespace m32vn
