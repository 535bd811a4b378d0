/*
 * Decodes and encodes waves stored as 4-bit ADPCM codes behind a 48-byte header. Open checks the
 * header through ReadWa1Header and places each channel at its first code; Read then has
 * DecodeChannel turn codes into samples, one channel after the other, into interleaved PCM. Each
 * channel keeps its own position, buffer and predictor state, so both can run through different
 * parts of the same data, and calls to Read must follow one another in order. EncodeWa1 steps the
 * same predictor states as the decoder, so a change to either Next changes both directions.
 */
#include "formats/wa1.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "formats/picture_bits.h"

namespace m32vn {

namespace {

constexpr int16_t kOkiSteps[49] = {16,  17,  19,  21,  23,  25,   28,   31,   34,   37,  41,  45,  50,
                                   55,  60,  66,  73,  80,  88,   97,   107,  118,  130, 143, 157, 173,
                                   190, 209, 230, 253, 279, 307,  337,  371,  408,  449, 494, 544, 598,
                                   658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552};
// Indexed by the low three bits of a code: small differences shrink the step by one entry, large
// ones grow it by up to eight.
constexpr int8_t kOkiIndexMove[8] = {-1, -1, -1, -1, 2, 4, 6, 8};

// The prefix code: bits in reading order, first bit in bit 0.
struct PrefixCode {
  uint8_t bits, length;
};
// Small magnitudes get the short codes. Code 0 gives bits 10 in binary with length 2, read as 0
// and then the sign bit 1; code 3 gives 10111 with length 5. The sign bit is 1 for a positive
// difference, the reverse of bit 3 in the code itself.
constexpr PrefixCode PrefixCodeFor(uint32_t n) {
  const uint32_t m = n & 7;
  const bool negative = n & 8;
  if (m <= 5) {
    const uint32_t ones = (1u << m) - 1;  // m one bits, then a 0 bit, then the sign
    return {static_cast<uint8_t>(ones | (negative ? 0u : 1u) << (m + 1)), static_cast<uint8_t>(m + 2)};
  }
  // Six 1 bits, then "1 0" 6, "1 1" 14, "0 1" 7, "0 0" 15.
  const uint32_t a = m == 6 ? 1 : 0;
  const uint32_t b = m == 6 ? (negative ? 1 : 0) : (negative ? 0 : 1);
  return {static_cast<uint8_t>(0x3F | a << 6 | b << 7), 8};
}

struct PrefixEntry {
  uint8_t code, length;
};
// Maps the next 8 bits of the stream to a code and its length. A code of length L fills each entry
// whose low L bits match it, so a 2-bit code fills 64. The sixteen codes together cover all 256
// entries, so no length is 0 and the decoding loops always move forward.
constexpr std::array<PrefixEntry, 256> MakePrefixTable() {
  std::array<PrefixEntry, 256> table{};
  for (uint32_t n = 0; n < 16; ++n) {
    const PrefixCode c = PrefixCodeFor(n);
    const uint32_t mask = (1u << c.length) - 1;
    for (uint32_t v = 0; v < 256; ++v)
      if ((v & mask) == c.bits) table[v] = {static_cast<uint8_t>(n), c.length};
  }
  return table;
}
constexpr std::array<PrefixEntry, 256> kPrefixTable = MakePrefixTable();

SoundResult<Wa1Header> Refuse(const std::string& why) { return SoundResult<Wa1Header>::Fail(why); }

void Put16(uint8_t* p, int32_t s) { PutLe16At(p, static_cast<uint16_t>(s)); }
// Keeps the high byte and moves it to unsigned: -32768 becomes 0, 0 becomes 128 and 32767 becomes
// 255.
void Put8(uint8_t* p, int32_t s) { *p = static_cast<uint8_t>((s >> 8) + 128); }

}  // namespace

// The difference uses the step from before this code; the index moves only afterwards. From the
// start, code 7 gives 15 * 16 >> 3 = 30, so the sample becomes 30 and the index 8. The clamp to
// 0..48 keeps the next table lookup in bounds.
int32_t OkiState::Next(uint32_t code) {
  const uint32_t m = code & 7;
  int32_t diff = static_cast<int32_t>((2 * m + 1) * static_cast<uint32_t>(kOkiSteps[index])) >> 3;
  if (code & 8) diff = -diff;
  sample = std::clamp(sample + diff, -512, 511);
  index = std::clamp(index + kOkiIndexMove[m], 0, 48);
  return sample;
}

Wa1Codec Wa1CodecFor(uint32_t number) {
  switch (number) {
    case 1: return {1, Wa1Algorithm::kYamahaNibbles, 1, 8};
    case 2: return {2, Wa1Algorithm::kOki, 1, 16};
    case 3: return {3, Wa1Algorithm::kOki, 1, 8};
    case 4: return {4, Wa1Algorithm::kYamahaPrefix, 1, 16};
    case 8: return {8, Wa1Algorithm::kYamahaNibbles, 2, 16};
    case 9: return {9, Wa1Algorithm::kYamahaNibbles, 2, 8};
    case 12: return {12, Wa1Algorithm::kYamahaPrefix, 2, 16};
    // The number 0 returned here, not the number asked for, is what lets IsWa1CodecNumber tell an
    // unlisted number from a listed one.
    default: return {0, Wa1Algorithm::kYamahaNibbles, 1, 16};
  }
}

bool IsWa1CodecNumber(uint32_t number) { return number == 0 || Wa1CodecFor(number).number != 0; }

SoundResult<Wa1Header> ReadWa1Header(std::span<const uint8_t> head, uint64_t fileSize) {
  // Both lengths are checked: head may be a short read of a longer file, and the later subtraction
  // of the header size from fileSize relies on the second test.
  if (head.size() < kWa1HeaderSize || fileSize < kWa1HeaderSize) return Refuse("shorter than the 48-byte WA1 header");
  const uint8_t* p = head.data();
  if (std::memcmp(p + 4, "RIFF", 4) || std::memcmp(p + 12, "WAVEfmt ", 8) || std::memcmp(p + 40, "data", 4))
    return Refuse("not a WA1 file (no wave header after the codec number)");
  // Field offsets are those of a plain wave header plus 4, for the codec number in front.
  if (Le32(p + 20) != 16) return Refuse("WA1 fmt chunk size is not 16");
  if (Le16(p + 24) != 1) return Refuse("WA1 header format is not PCM");

  Wa1Header h;
  h.codecNumber = Le32(p);
  h.codec = Wa1CodecFor(h.codecNumber);
  h.format = {.channels = static_cast<uint16_t>(Le16(p + 26)),
              .rate = Le32(p + 28),
              .bits = static_cast<uint16_t>(Le16(p + 38))};
  // CheckPcmFormat returns an empty string for a good format, hence the test of its first
  // character. It must pass before the division by the frame size below.
  if (const char* why = CheckPcmFormat(h.format); *why) return Refuse(std::string("WA1 header: ") + why);
  if (h.format.channels != h.codec.channels || h.format.bits != h.codec.bits)
    return Refuse("WA1 header declares " + std::to_string(h.format.channels) + " channel(s) of " +
                  std::to_string(h.format.bits) + " bits, but codec " + std::to_string(h.codecNumber) + " decodes to " +
                  std::to_string(h.codec.channels) + " of " + std::to_string(h.codec.bits));
  h.dataSize = Le32(p + 44);
  // Rounds down. Bytes of dataSize beyond the last whole frame have no codes, and Read fills them
  // with silence.
  h.framesPerChannel = h.dataSize / h.format.FrameBytes();

  const uint64_t available = fileSize - kWa1HeaderSize;
  const uint64_t frames = h.framesPerChannel;
  const bool stereo = h.codec.channels == 2;
  // Compressed bytes a count of codes per channel needs: a stereo nibble stream is n
  // bytes (the channels share a nibble when n is odd), a mono one half that.
  auto nibbleBytes = [&](uint64_t n) { return stereo ? n : (n + 1) / 2; };
  const std::string ends = "compressed data ends early (" + std::to_string(available) + " bytes for " +
                           std::to_string(frames) + " samples per channel)";
  if (h.codec.algorithm == Wa1Algorithm::kYamahaPrefix) {
    // This is only a lower bound, since real code lengths are known only by decoding; DecodePrefix
    // finds a stream that ends later than this. For codec 12 rightStart stays 0 until Open has
    // scanned the left channel.
    if (frames * h.codec.channels * 2 > available * 8) return Refuse(ends);  // codes are 2 bits or more
    h.codesPerChannel = h.framesPerChannel;
    return h;
  }
  uint64_t codes = frames;
  if (nibbleBytes(codes) > available) {
    // Files made for a decoder that runs the 16-bit codecs' code count on the 8-bit
    // codecs hold half the codes; they decode to a first half followed by silence.
    const bool eightBitYamaha = h.codec.number == 1 || h.codec.number == 9;
    // For example, 1000 frames of codec 1 need 500 bytes. With only 250 present, 500 codes are
    // taken, which just fit, and Read writes 128 for the other 500 samples.
    codes = frames / 2;
    if (!eightBitYamaha || nibbleBytes(codes) > available) return Refuse(ends);
  }
  h.codesPerChannel = static_cast<uint32_t>(codes);
  // With 5 codes per channel the right one starts at nibble 4, which is also the left channel's
  // last, so 9 nibbles fit in 5 bytes. With 4 codes it starts at nibble 4 and nothing is shared.
  h.rightStart = stereo ? 2 * (codes / 2) : 0;
  return h;
}

// The header must already have passed ReadWa1Header, or the size subtraction could wrap. The
// minimum block of 16 guarantees that a refill gives DecodePrefix its eight bytes unless the data
// ends first.
Wa1Decoder::Wa1Decoder(ByteSource& source, const Wa1Header& header, size_t readBlock)
    : source_(&source),
      header_(header),
      compressedSize_(source.Size() - kWa1HeaderSize),
      readBlock_(std::max<size_t>(readBlock, 16)) {
  for (int c = 0; c < header.codec.channels; ++c) channels_[c].codesLeft = header.codesPerChannel;
  channels_[1].pos = header.rightStart;
}

SoundResult<Wa1Decoder> Wa1Decoder::Open(ByteSource& source, size_t readBlock) {
  using R = SoundResult<Wa1Decoder>;
  uint8_t head[kWa1HeaderSize];
  const size_t got = source.ReadAt(0, head);
  auto header = ReadWa1Header(std::span<const uint8_t>(head, got), source.Size());
  if (!header) return R::Fail(header.error());
  Wa1Decoder decoder(source, *header, readBlock);
  if (header->codec.algorithm == Wa1Algorithm::kYamahaPrefix && header->codec.channels == 2) {
    // The right channel's codes follow the left channel's in the same bit stream.
    Channel scan;
    // Uses a channel of its own, so the real left channel still starts at bit 0 with a fresh
    // predictor. Nothing is written, which is why the null destination is allowed; afterwards
    // scan.pos is the bit just past the last left code.
    if (!decoder.DecodePrefix<false>(scan, nullptr, 0, header->codesPerChannel))
      return R::Fail("compressed data ends early (left channel)");
    decoder.header_.rightStart = scan.pos;
    decoder.channels_[1].pos = scan.pos;
  }
  return decoder;
}

// Loads the buffer so that it begins exactly at the wanted byte. A read shorter than asked counts
// as failure, even if the wanted byte itself arrived, because the size of the source promised the
// rest.
bool Wa1Decoder::Fill(Channel& ch, uint64_t byte) {
  if (byte >= compressedSize_) return false;
  if (ch.buf.empty()) ch.buf.resize(static_cast<size_t>(std::min<uint64_t>(readBlock_, compressedSize_)));
  const size_t want = static_cast<size_t>(std::min<uint64_t>(ch.buf.size(), compressedSize_ - byte));
  ch.bufStart = byte;
  ch.bufLen = source_->ReadAt(kWa1HeaderSize + byte, std::span<uint8_t>(ch.buf.data(), want));
  return ch.bufLen == want;
}

// Decodes count codes from bit ch.pos onward. With kWrite false it only measures code lengths,
// leaving the predictor and dest untouched.
template <bool kWrite>
bool Wa1Decoder::DecodePrefix(Channel& ch, uint8_t* dest, size_t stride, size_t count) {
  const uint64_t totalBits = compressedSize_ * 8;
  size_t i = 0;
  while (i < count) {
    const uint64_t byte = ch.pos >> 3;
    uint64_t end = ch.bufStart + ch.bufLen;
    // Refill unless the buffer already runs to the end of the data.
    if (byte < ch.bufStart || byte >= end || (byte + 8 > end && end < compressedSize_)) {
      if (!Fill(ch, byte)) return false;
      end = ch.bufStart + ch.bufLen;
    }
    const uint8_t* b = ch.buf.data() + (byte - ch.bufStart);
    if (byte + 8 <= end) {
      // Eight bytes at hand: at least 57 bits, seven codes of up to 8 bits each.
      uint64_t bits = 0;
      // Byte 0 goes lowest because the first bit of the stream is bit 0 of its byte; the shift
      // below then drops the bits of this byte already used.
      for (int k = 0; k < 8; ++k) bits |= uint64_t{b[k]} << (8 * k);
      bits >>= ch.pos & 7;
      for (int k = 0; k < 7 && i < count; ++k, ++i) {
        const PrefixEntry e = kPrefixTable[bits & 0xFF];
        bits >>= e.length;
        ch.pos += e.length;
        if constexpr (kWrite) {
          // Both prefix codecs are 16-bit, so there is no 8-bit case here.
          Put16(dest, ch.yamaha.Next(e.code));
          dest += stride;
        }
      }
      continue;
    }
    // The last bytes of the data: a code must not reach past them.
    const uint32_t bits = (b[0] | (byte + 1 < end ? uint32_t{b[1]} << 8 : 0)) >> (ch.pos & 7);
    // A code of up to 8 bits starting at bit 7 at worst ends within the second byte, so two bytes
    // are enough. A missing second byte reads as zeros, which still match some code.
    const PrefixEntry e = kPrefixTable[bits & 0xFF];
    // Rejects a code completed by those zeros: with 16 bits of data and a final 1 at bit 15, the
    // match has length 3 and would end at bit 18.
    if (ch.pos + e.length > totalBits) return false;
    ch.pos += e.length;
    ++i;
    if constexpr (kWrite) {
      Put16(dest, ch.yamaha.Next(e.code));
      dest += stride;
    }
  }
  return true;
}

template <bool kWrite>
bool Wa1Decoder::DecodeChannel(Channel& ch, uint8_t* dest, size_t stride, size_t count) {
  if (header_.codec.algorithm == Wa1Algorithm::kYamahaPrefix) return DecodePrefix<kWrite>(ch, dest, stride, count);
  const bool oki = header_.codec.algorithm == Wa1Algorithm::kOki;
  const bool eight = header_.codec.bits == 8;
  while (count > 0) {
    const uint64_t byte = ch.pos >> 1;
    if (byte < ch.bufStart || byte >= ch.bufStart + ch.bufLen)
      if (!Fill(ch, byte)) return false;
    // Codes left in the buffer, so the inner loop needs no refill test. With bufStart 0, bufLen 16
    // and pos 5, that is 27.
    const size_t run = static_cast<size_t>(std::min<uint64_t>(count, 2 * (ch.bufStart + ch.bufLen) - ch.pos));
    for (size_t i = 0; i < run; ++i, ++ch.pos) {
      const uint8_t b = ch.buf[static_cast<size_t>((ch.pos >> 1) - ch.bufStart)];
      // Yamaha codes take the high nibble first, OKI codes the low one.
      const bool high = (ch.pos & 1) == (oki ? 1u : 0u);
      // The byte 0xA3 gives A then 3 for Yamaha, and 3 then A for OKI.
      const uint32_t code = high ? b >> 4 : b & 15;
      // The factor 64 stretches the 10-bit OKI range of -512..511 to -32768..32704.
      const int32_t s = oki ? ch.oki.Next(code) * 64 : ch.yamaha.Next(code);
      if (eight) Put8(dest, s);
      else Put16(dest, s);
      dest += stride;
    }
    count -= run;
  }
  return true;
}

SoundResult<size_t> Wa1Decoder::Read(std::span<uint8_t> dest) {
  using R = SoundResult<size_t>;
  // After a failure the channels may have advanced by different amounts, so decoding cannot resume
  // and the error is repeated.
  if (failed_) return R::Fail("compressed data ends early");
  const uint32_t frameBytes = header_.format.FrameBytes();
  const uint32_t sampleBytes = header_.format.bits / 8;
  const uint8_t silence = header_.format.bits == 8 ? 128 : 0;
  size_t n = static_cast<size_t>(std::min<uint64_t>(dest.size(), remaining()));
  if (n == 0) return n;
  const uint64_t frameRegion = uint64_t{header_.framesPerChannel} * frameBytes;
  size_t decoded = 0;
  if (produced_ < frameRegion) {
    const uint64_t left = frameRegion - produced_;
    // Stopping at a frame boundary keeps both channels in step for the next call. A stereo 16-bit
    // dest of 10 bytes takes 8; one of 3 bytes takes none and returns 0 before the end.
    if (n < left) n -= n % frameBytes;
    const size_t frames = static_cast<size_t>(std::min<uint64_t>(n, left) / frameBytes);
    for (int c = 0; c < header_.codec.channels; ++c) {
      Channel& ch = channels_[c];
      // The channel starts at its own sample in the first frame and then strides over whole
      // frames, so the other channel's samples are left alone.
      uint8_t* out = dest.data() + c * sampleBytes;
      // Fewer codes than frames remain only for files holding half their codes; the loop below
      // pads those frames.
      const size_t codes = std::min<size_t>(frames, ch.codesLeft);
      if (!DecodeChannel<true>(ch, out, frameBytes, codes)) {
        failed_ = true;
        return R::Fail("compressed data ends early");
      }
      ch.codesLeft -= static_cast<uint32_t>(codes);
      for (size_t f = codes; f < frames; ++f) std::memset(out + f * frameBytes, silence, sampleBytes);
    }
    decoded = frames * frameBytes;
  }
  // Covers the part of a frame at the end of dataSize: 10 bytes of 4-byte frames decode to 8, and
  // the last 2 become silence.
  std::memset(dest.data() + decoded, silence, n - decoded);
  produced_ += n;
  return n;
}

SoundResult<std::vector<uint8_t>> DecodeWa1(std::span<const uint8_t> file) {
  using R = SoundResult<std::vector<uint8_t>>;
  MemorySource source(file);
  auto decoder = Wa1Decoder::Open(source);
  if (!decoder) return R::Fail(decoder.error());
  const Wa1Header& h = decoder->header();
  // Open has compared the declared size with the compressed bytes, so this allocation is at most
  // eight times those bytes, plus the header and part of a frame. One Read fills it, as dest holds
  // exactly what remains.
  std::vector<uint8_t> image(kWaveHeaderSize + size_t{h.dataSize});
  WriteWaveHeader(h.format, h.dataSize, image.data());
  auto read = decoder->Read(std::span<uint8_t>(image).subspan(kWaveHeaderSize));
  if (!read) return R::Fail(read.error());
  return image;
}

// ---- Encoding ----

namespace {

// Tries all 16 codes on copies, leaving the caller's state as it was. On a tie the lowest code
// wins: a fresh Yamaha state reaches 15 with code 0 and -15 with code 8, so a target of 0 takes
// code 0.
template <typename State>
uint32_t NearestCode(const State& state, int32_t target, int32_t scale) {
  uint32_t best = 0;
  int64_t bestError = INT64_MAX;
  for (uint32_t code = 0; code < 16; ++code) {
    State trial = state;
    const int64_t error = std::abs(int64_t{trial.Next(code)} * scale - target);
    if (error < bestError) bestError = error, best = code;
  }
  return best;
}

// The codes of one channel, each chosen nearest its input sample.
template <typename State>
std::vector<uint8_t> ChooseCodes(const std::vector<int32_t>& targets, int32_t scale, State state = {},
                                 size_t first = 0) {
  std::vector<uint8_t> codes;
  codes.reserve(targets.size());
  for (size_t i = first; i < targets.size(); ++i) {
    const uint32_t code = NearestCode(state, targets[i], scale);
    // Advances by the chosen code, not the input, so each later choice corrects the error the
    // decoder will really have.
    state.Next(code);
    codes.push_back(static_cast<uint8_t>(code));
  }
  return codes;
}

// Only sets bits, so out must start zeroed and each index may be written once. Index 5 is the low
// nibble of byte 2 when the high one comes first.
void PutNibble(std::vector<uint8_t>& out, uint64_t index, uint32_t code, bool highFirst) {
  const bool high = (index & 1) == (highFirst ? 0u : 1u);
  out[index >> 1] |= static_cast<uint8_t>(high ? code << 4 : code);
}

}  // namespace

SoundResult<std::vector<uint8_t>> EncodeWa1(uint32_t number, uint32_t rate, std::span<const int16_t> samples) {
  using R = SoundResult<std::vector<uint8_t>>;
  if (!IsWa1CodecNumber(number)) return R::Fail("unknown WA1 codec " + std::to_string(number));
  const Wa1Codec codec = Wa1CodecFor(number);
  const PcmFormat format{.channels = codec.channels, .rate = rate, .bits = codec.bits};
  if (const char* why = CheckPcmFormat(format); *why) return R::Fail(why);
  if (samples.size() % codec.channels) return R::Fail("sample count is not a whole number of frames");
  const uint64_t frames = samples.size() / codec.channels;
  const uint64_t dataSize = frames * format.FrameBytes();
  // The margin leaves room for the 36 bytes that WriteWaveHeader adds to get the 32-bit RIFF size.
  if (dataSize > UINT32_MAX - 64) return R::Fail("too long for a WA1 file");

  std::vector<int32_t> targets[2];
  for (int c = 0; c < codec.channels; ++c) {
    targets[c].resize(frames);
    for (uint64_t f = 0; f < frames; ++f) targets[c][f] = samples[f * codec.channels + c];
  }

  std::vector<uint8_t> data;
  if (codec.algorithm == Wa1Algorithm::kOki) {
    const auto codes = ChooseCodes<OkiState>(targets[0], 64);
    data.assign((codes.size() + 1) / 2, 0);
    for (size_t i = 0; i < codes.size(); ++i) PutNibble(data, i, codes[i], false);
  } else if (codec.algorithm == Wa1Algorithm::kYamahaPrefix) {
    uint64_t bitCount = 0;
    for (int c = 0; c < codec.channels; ++c)
      for (const uint8_t code : ChooseCodes<YamahaState>(targets[c], 1)) {
        const PrefixCode pc = PrefixCodeFor(code);
        while (data.size() < (bitCount >> 3) + 2) data.push_back(0);
        // A code of 8 bits shifted by up to 7 spans at most two bytes, which the loop above has
        // made ready. The right channel continues at the very next bit, with no alignment, as the
        // scan in Open expects.
        const uint32_t shifted = uint32_t{pc.bits} << (bitCount & 7);
        data[bitCount >> 3] |= static_cast<uint8_t>(shifted);
        data[(bitCount >> 3) + 1] |= static_cast<uint8_t>(shifted >> 8);
        bitCount += pc.length;
      }
    // Drops the spare byte kept ahead of the writing position: 9 bits leave 2 bytes.
    data.resize((bitCount + 7) / 8);
  } else if (codec.channels == 1) {
    const auto codes = ChooseCodes<YamahaState>(targets[0], 1);
    data.assign((codes.size() + 1) / 2, 0);
    for (size_t i = 0; i < codes.size(); ++i) PutNibble(data, i, codes[i], true);
  } else {
    // Left codes from nibble 0, right codes from nibble 2 * (n / 2): with n odd the left
    // channel's last code is the right channel's first, chosen for both.
    data.assign(frames, 0);
    const uint64_t rightStart = 2 * (frames / 2);
    YamahaState left;
    std::vector<uint8_t> leftCodes;
    // Stops one frame early when the count is odd, leaving the shared code to be chosen below.
    for (uint64_t f = 0; f + (frames & 1) < frames; ++f) {
      leftCodes.push_back(static_cast<uint8_t>(NearestCode(left, targets[0][f], 1)));
      left.Next(leftCodes.back());
    }
    YamahaState right;
    if (frames & 1) {
      uint32_t best = 0;
      int64_t bestError = INT64_MAX;
      // Picks the code with the smallest summed error for the last left sample and the first right
      // one, trying it on the advanced left state and on a fresh right state.
      for (uint32_t code = 0; code < 16; ++code) {
        YamahaState l = left, r = right;
        const int64_t error =
            std::abs(int64_t{l.Next(code)} - targets[0][frames - 1]) + std::abs(int64_t{r.Next(code)} - targets[1][0]);
        if (error < bestError) bestError = error, best = code;
      }
      leftCodes.push_back(static_cast<uint8_t>(best));
      right.Next(best);
    }
    // With an odd count the first right sample is already coded and right has moved past it, so
    // choosing starts at sample 1.
    const auto rightCodes = ChooseCodes<YamahaState>(targets[1], 1, right, frames & 1);
    for (size_t i = 0; i < leftCodes.size(); ++i) PutNibble(data, i, leftCodes[i], true);
    // For 5 frames the shared code sits at nibble 4, written with the left codes, and the four
    // remaining right codes take nibbles 5 to 8.
    for (size_t i = 0; i < rightCodes.size(); ++i) PutNibble(data, rightStart + (frames & 1) + i, rightCodes[i], true);
  }

  std::vector<uint8_t> file(kWa1HeaderSize + data.size());
  PutLe32At(file.data(), number);
  WriteWaveHeader(format, static_cast<uint32_t>(dataSize), file.data() + 4);
  // An empty vector may give a null pointer, which memcpy must not receive even for zero bytes.
  if (!data.empty()) std::memcpy(file.data() + kWa1HeaderSize, data.data(), data.size());
  return file;
}

}  // namespace m32vn
