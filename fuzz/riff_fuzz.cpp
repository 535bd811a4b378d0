// The RIFF/WAVE reader on arbitrary bytes: it must refuse or build a wave image that the
// image reader takes, with the PCM it found inside the file, never reading outside the
// file; reading only the start of the file must agree with reading all of it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/wave_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace m32vn;
  const std::span<const uint8_t> file(data, size);
  const auto layout = ReadRiffLayout(file, size);
  const auto image = ReadRiffWave(file);
  if (layout.ok() != image.ok()) std::abort();
  if (image.ok()) {
    if (layout->dataOffset + layout->dataSize > size) std::abort();
    const auto view = ViewWaveImage(*image);
    if (!view || !(view->format == layout->format) || view->pcm.size() != layout->dataSize) std::abort();
    if (!std::equal(view->pcm.begin(), view->pcm.end(), file.begin() + static_cast<ptrdiff_t>(layout->dataOffset)))
      std::abort();
    if (PcmTo16(view->format, view->pcm).size() != view->pcm.size() / (view->format.bits / 8)) std::abort();
    // Enough of the start to reach the data chunk gives the same layout.
    const auto head = ReadRiffLayout(file.first(static_cast<size_t>(layout->dataOffset)), size);
    if (!head || head->dataOffset != layout->dataOffset || head->dataSize != layout->dataSize) std::abort();
  }
  // The input taken as an engine image directly.
  if (const auto view = ViewWaveImage(file)) {
    if (view->pcm.data() < data || view->pcm.data() + view->pcm.size() > data + size) std::abort();
  }
  return 0;
}
