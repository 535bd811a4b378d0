/*
 * Keeps at most one game file open and turns each failure into a Retry/Cancel box, so a caller
 * sees either success or a refusal the player has already been told of. The name is remembered at
 * opening because a later failed read reports it.
 */
#include "archive/file_layer.h"

#include "machine/engine.h"
#include "strings/cp932.h"

namespace m32vn {

std::optional<uint32_t> FileLayer::OpenReadFile(std::string_view name) {
  CloseOpenFile();
  name_.assign(name);
  for (;;) {
    auto path = paths_.Find(name);
    if (path) {
      file_ = std::fopen(path->c_str(), "rb");
      if (file_ != nullptr && std::fseek(file_, 0, SEEK_END) == 0) {
        long size = std::ftell(file_);
        if (size >= 0 && size <= 0x7FFFFFFF && std::fseek(file_, 0, SEEK_SET) == 0)
          return static_cast<uint32_t>(size);
      }
      // Closes a file that opened but could not be measured or is over 0x7FFFFFFF bytes.
      CloseOpenFile();
    }
    if (engine_.ReportNamedError(name, Sjis(" が open できません"), BoxButtons::RetryCancel) != BoxResult::Retry)
      return std::nullopt;
  }
}

bool FileLayer::ReadOpenFile(std::span<uint8_t> dest) {
  for (;;) {
    if (file_ != nullptr && std::fread(dest.data(), 1, dest.size(), file_) == dest.size()) return true;
    if (engine_.ReportNamedError(name_, Sjis(" が読み込めません"), BoxButtons::RetryCancel) != BoxResult::Retry)
      return false;
    if (file_ != nullptr) std::fseek(file_, 0, SEEK_SET);
  }
}

void FileLayer::CloseOpenFile() {
  if (file_ != nullptr) std::fclose(file_);
  file_ = nullptr;
}

}  // namespace m32vn
