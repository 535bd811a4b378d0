// A long Ogg Vorbis file of silence that takes little space: one second is encoded, and
// its steady silent packet is repeated, each with its place in the stream, for as long
// as asked. An hour at 44,100 Hz stereo is a few hundred KB and decodes to 635 MB.
#pragma once
#include <ogg/ogg.h>
#include <vorbis/vorbisenc.h>

#include <map>
#include <vector>

#include "sound/sound_fixtures.h"

namespace m32vn::test {

inline Bytes LongSilentOgg(uint32_t seconds, uint32_t rate = 44100) {
  vorbis_info vi;
  vorbis_info_init(&vi);
  vorbis_encode_init_vbr(&vi, 2, rate, 0.0f);
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_packet h, hc, hcode;
  vorbis_analysis_headerout(&vd, &vc, &h, &hc, &hcode);
  std::vector<Bytes> headers;
  for (ogg_packet* p : {&h, &hc, &hcode}) headers.emplace_back(p->packet, p->packet + p->bytes);
  // One second of silence through the encoder; the packet it gives most is the silent one.
  std::vector<std::pair<Bytes, int64_t>> packets;
  float** buf = vorbis_analysis_buffer(&vd, static_cast<int>(rate));
  for (int c = 0; c < 2; ++c) std::fill(buf[c], buf[c] + rate, 0.0f);
  vorbis_analysis_wrote(&vd, static_cast<int>(rate));
  vorbis_analysis_wrote(&vd, 0);
  while (vorbis_analysis_blockout(&vd, &vb) == 1) {
    vorbis_analysis(&vb, nullptr);
    vorbis_bitrate_addblock(&vb);
    ogg_packet op;
    while (vorbis_bitrate_flushpacket(&vd, &op))
      packets.emplace_back(Bytes(op.packet, op.packet + op.bytes), op.granulepos);
  }
  std::map<Bytes, int> counts;
  for (const auto& p : packets) ++counts[p.first];
  Bytes silent;
  int best = 0;
  for (const auto& [bytes, n] : counts)
    if (n > best) best = n, silent = bytes;
  // Every packet after the first adds half a long block.
  const int64_t step = vorbis_info_blocksize(&vi, 1) / 2;
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);

  Bytes file;
  ogg_stream_state os;
  ogg_stream_init(&os, 4242);
  ogg_page og;
  auto put = [&](int (*out)(ogg_stream_state*, ogg_page*)) {
    while (out(&os, &og) != 0) {
      file.insert(file.end(), og.header, og.header + og.header_len);
      file.insert(file.end(), og.body, og.body + og.body_len);
    }
  };
  int64_t packetNo = 0;
  for (size_t i = 0; i < headers.size(); ++i) {
    ogg_packet p{headers[i].data(), static_cast<long>(headers[i].size()), i == 0, 0, 0, packetNo++};
    ogg_stream_packetin(&os, &p);
  }
  put(&ogg_stream_flush);
  const int64_t count = int64_t{seconds} * rate / step + 1;
  for (int64_t k = 0; k < count; ++k) {
    ogg_packet p{silent.data(), static_cast<long>(silent.size()), 0, k + 1 == count, k * step, packetNo++};
    ogg_stream_packetin(&os, &p);
    put(&ogg_stream_pageout);
  }
  put(&ogg_stream_flush);
  ogg_stream_clear(&os);
  return file;
}

}  // namespace m32vn::test
