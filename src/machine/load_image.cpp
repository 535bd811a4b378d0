#include <new>

#include "base/cp932.h"
#include "formats/file_layer.h"
#include "formats/lzss.h"
#include "machine/engine.h"
#include "machine/handler_util.h"
#include "machine/text_operands.h"

namespace m32vn {
namespace {

// Allocates with the Retry/Cancel box the engine shows when memory runs out.
bool AllocateWithRetry(Engine& e, std::string_view name, ImageBuffer& buf, size_t size) {
  for (;;) {
    try {
      buf.assign(size, 0);
      return true;
    } catch (const std::bad_alloc&) {
      if (e.ReportNamedError(name, Sjis(" の memory が確保できません"), BoxButtons::RetryCancel) != BoxResult::Retry)
        return false;
    }
  }
}

}  // namespace

bool Engine::LoadFileImage(std::string_view name, std::unique_ptr<ImageBuffer>& slot, int mode) {
  auto size = files().OpenReadFile(name);
  if (!size) return false;
  slot.reset();
  auto file = std::make_unique<ImageBuffer>();
  if (!AllocateWithRetry(*this, name, *file, *size)) {
    files().CloseOpenFile();
    return false;
  }
  ChargeWork(*this, *size);
  bool ok = files().ReadOpenFile(*file);
  files().CloseOpenFile();
  if (!ok) return false;

  auto header = ReadPackedHeader(*file);
  bool unpack = mode == 0 || (mode == 1 && header && header->sizeWord == *size - 8);
  if (mode == 2 || !unpack) {
    loadedImageSize = static_cast<int32_t>(*size);
    slot = std::move(file);
    return true;
  }
  // A header that claims more than its stream could ever produce is a damaged file;
  // refusing it keeps a few bytes from asking for gigabytes.
  if (!header || header->unpackedSize > LzssMaxUnpackedSize(*size - 8)) {
    ReportNamedError(name, Sjis(" が読み込めません"));
    return false;
  }
  auto image = std::make_unique<ImageBuffer>();
  if (!AllocateWithRetry(*this, name, *image, header->unpackedSize)) return false;
  ChargeWork(*this, header->unpackedSize);
  size_t produced = LzssDecode(*file, *image);
  if (produced < header->unpackedSize) {
    ReportNamedError(name, Sjis(" が読み込めません"));
    return false;
  }
  loadedImageSize = static_cast<int32_t>(header->unpackedSize);
  slot = std::move(image);
  if (m.imageObserver != nullptr && mode == 0) m.imageObserver->ImageLoaded(*slot, name);
  return true;
}

}  // namespace m32vn
