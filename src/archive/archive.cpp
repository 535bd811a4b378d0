#include "archive/archive.h"
#include "machine/start_options.h"

#include "machine/engine.h"

namespace m32vn {

Archive::Archive(Engine& e) : Subsystem(e) { files.SetReporter(this); }

void Archive::OnStart(const StartOptions& o) {
  files.paths().SetRoot(o.gameFolder);
  files.programFolder = o.gameFolder;
  files.writableRoot = o.writableRoot;
  files.executablePath = o.executable;
  // The engine's own files are no game's to read or write.
  files.reservedFiles.clear();
  for (const std::filesystem::path& f : {o.registryFile, ProfilePath(o), o.settingsFile})
    if (!f.empty()) files.reservedFiles.push_back(f);
  for (const std::filesystem::path& f : o.engineFiles) files.reservedFiles.push_back(f);
  files.overlay.Open(o.gameFolder, o.writableRoot);
  promptFolder = o.gameFolder;
}

void Archive::OnReset(ResetStep step) {
  if (step == ResetStep::Snapshots) snapshots.ReleaseAll();
}

void Archive::OnShutdown(ShutdownStep step) {
  switch (step) {
    case ShutdownStep::Archives:
      files.CloseOpenFile();
      files.ClosePKVAll();
      break;
    case ShutdownStep::Snapshots: snapshots.ReleaseAll(); break;
    case ShutdownStep::DirectorySearch: library.search = DirectorySearch{}; break;
    default: break;
  }
}

void Archive::PollWait(int32_t mode, WaitPass& pass) {
  if (!pass.Service()) return;
  const int r = MeterCopyStep(engine(), mode);
  if (r != 0 && r != 1) return;
  if (library.meter.resultCell >= 0) engine().m.vars.Set(library.meter.resultCell, r);
  // A failed step has closed its files; ending the wait keeps it from running again on
  // them.
  engine().PopWaitMode();
}

bool Archive::AskRetry(std::string_view name, std::string_view text) {
  return engine().ReportNamedError(name, text, BoxButtons::RetryCancel) == BoxResult::Retry;
}

void Archive::Report(std::string_view name, std::string_view text) { engine().ReportNamedError(name, text); }

std::optional<std::filesystem::path> Archive::PromptForDisc(const std::filesystem::path& folder) {
  Engine& e = engine();
  std::optional<std::filesystem::path> entered;
  e.RunModal([&] {
    if (discDialog) {
      entered = discDialog(folder);
      return;
    }
    // Until the settings dialogs give the prompt its real look it is a box: Retry looks
    // in the game folder, Cancel gives up.
    const BoxResult b = e.platform().ShowMessageBox(
        {e.config()[kCfgPromptCaption], e.config()[kCfgPromptText], BoxButtons::RetryCancel, true});
    if (b == BoxResult::Retry) entered = promptFolder;
  });
  return entered;
}

void Archive::DiscFolderChosen(const std::filesystem::path& folder) {
  if (keepDiscFolder) keepDiscFolder(folder);
}

}  // namespace m32vn
