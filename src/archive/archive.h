// The archive subsystem: the file layer with its archive slots, the file library (search,
// loaded text, the metered copy) and the snapshot table. It shows the file layer's
// failures through the engine's boxes and owns the metered-copy waits (modes 12 and 18).
#pragma once
#include <filesystem>
#include <functional>
#include <optional>

#include "archive/file_library.h"
#include "formats/file_layer.h"
#include "formats/snapshot_table.h"
#include "machine/subsystem.h"
#include "machine/wait_modes.h"

namespace m32vn {

class Archive final : public Subsystem, public FileReporter, public WaitOwner {
 public:
  explicit Archive(Engine& e);
  const char* name() const override { return "archive"; }
  void OnStart(const StartOptions& o) override;
  void OnReset(ResetStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // archive_state.cpp
  void PollWait(int32_t mode, WaitPass& pass) override;

  // FileReporter
  bool AskRetry(std::string_view nameCp932, std::string_view textCp932) override;
  void Report(std::string_view nameCp932, std::string_view textCp932) override;
  std::optional<std::filesystem::path> PromptForDisc(const std::filesystem::path& folder) override;
  void DiscFolderChosen(const std::filesystem::path& folder) override;

  // Where the disc prompt's Retry looks (the game folder: a copied disc's files live
  // there on this host), and who keeps the folder the player chose (start-up: the
  // registry location the configuration names).
  std::filesystem::path promptFolder;
  std::function<void(const std::filesystem::path&)> keepDiscFolder;
  // The prompt itself, shown while the machine is held: the folder entered or nothing.
  // Empty: a Retry/Cancel box whose Retry answers promptFolder.
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path& folder)> discDialog;

  FileLayer files;
  FileLibrary library;
  SnapshotTable snapshots;
};

}  // namespace m32vn
