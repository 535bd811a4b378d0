// Any file offered as a saved game is either refused or gives exactly one image, and
// putting that image back never writes outside the cells.
#include <cstdlib>
#include <vector>

#include "formats/game_image.h"
#include "formats/var_array.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> file(data, size);
  constexpr int32_t kSaved = 16;
  const size_t imageSize = m32vn::GameImageSize(kSaved);
  m32vn::SaveRefusal why;
  auto image = m32vn::ReadPackedSave(file, imageSize, &why);
  if (image.has_value() != (why == m32vn::SaveRefusal::None)) std::abort();
  m32vn::VarArray vars;
  vars.Allocate(kSaved, 0);
  // The raw form: the file itself.
  auto name = m32vn::RestoreGameImage(file, vars);
  if (name.has_value() != (size >= imageSize)) std::abort();
  if (image) {
    if (image->size() != imageSize) std::abort();
    auto restored = m32vn::RestoreGameImage(*image, vars);
    if (!restored || restored->size() >= m32vn::kGameImageNameBytes) std::abort();
    if (vars.outOfRangeCount() != 0) std::abort();
  }
  return 0;
}
