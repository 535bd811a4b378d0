// The one current file through which the engine reads game files. Until the archive
// is wired in, only loose files under the game folder are served.
#pragma once
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/host_path.h"

namespace m32vn {

class Engine;

class FileLayer {
 public:
  explicit FileLayer(Engine& engine) : engine_(engine) {}
  ~FileLayer() { CloseOpenFile(); }
  FileLayer(const FileLayer&) = delete;
  FileLayer& operator=(const FileLayer&) = delete;

  HostPaths& paths() { return paths_; }

  // Opens the named file as the current file and returns its size. A failure has been
  // reported to the user (Retry repeats, Cancel gives up) when nullopt comes back.
  std::optional<uint32_t> OpenReadFile(std::string_view nameCp932);
  // Reads exactly dest.size() bytes; a failure is reported as for opening.
  bool ReadOpenFile(std::span<uint8_t> dest);
  void CloseOpenFile();

 private:
  Engine& engine_;
  HostPaths paths_;
  std::FILE* file_ = nullptr;
  std::string name_;
};

}  // namespace m32vn
