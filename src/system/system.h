// The system services subsystem: the registry emulation, the game's drives, its win.ini,
// the programs it may start, its self-removal, and the small settings and status of the
// system libraries.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "formats/instance_lock.h"
#include "formats/registry.h"
#include "machine/engine.h"
#include "machine/opcode_table.h"
#include "machine/subsystem.h"
#include "system/drive_layout.h"

namespace m32vn {

// What the system libraries set in other subsystems: the input routing (active flag,
// activation handling, drag tolerance, wheel mapping, hooks) and the message display
// (click skip). The assembly connects the real owners; this default keeps the values
// here, so the instructions behave the same without them.
class SystemLinks {
 public:
  virtual ~SystemLinks() = default;
  virtual int32_t ActiveFlag() { return activeFlag_; }
  virtual void SetActiveFlag(int32_t v) { activeFlag_ = v; }
  virtual void SetActivationHandling(int32_t on) { activationHandling_ = on; }
  virtual void SetDragTolerance(int32_t dx, int32_t dy) {
    dragX_ = dx;
    dragY_ = dy;
  }
  virtual void SetClickSkip(int32_t on) { clickSkip_ = on; }
  virtual void SetClickSkipDelay(int32_t ms) { clickSkipDelay_ = ms; }
  // list 0: rolls toward the user, 1: away.
  virtual void SetWheelEntry(int list, int entry, int32_t message, int32_t first, int32_t second) {
    wheel_[static_cast<size_t>(list)][static_cast<size_t>(entry)] = {message, first, second};
  }
  virtual void ClearWheelList(int list) { wheel_[static_cast<size_t>(list)] = {}; }
  virtual void SetWheelOn(bool on) { wheelOn_ = on; }
  virtual bool WheelOn() { return wheelOn_; }
  virtual void SetInputHooks(bool on) { hooks_ = on; }

 private:
  int32_t activeFlag_ = 1, activationHandling_ = 1, dragX_ = 3, dragY_ = 3, clickSkip_ = 0, clickSkipDelay_ = 0;
  std::array<std::array<std::array<int32_t, 3>, 8>, 2> wheel_{};
  bool wheelOn_ = false, hooks_ = false;
};

// The entries of the game's own win.ini, kept in a file beside its registry.
class ProfileFile {
 public:
  ProfileFile() = default;
  explicit ProfileFile(std::filesystem::path file);
  bool Write(const std::string& sectionCp932, const std::string& keyCp932, const std::string& valueCp932);
  std::optional<std::string> Read(const std::string& sectionCp932, const std::string& keyCp932) const;
  const std::filesystem::path& file() const { return file_; }

 private:
  bool Persist() const;
  std::filesystem::path file_;
  // folded section -> (section, folded key -> (key, value))
  std::map<std::string, std::pair<std::string, std::map<std::string, std::pair<std::string, std::string>>>> sections_;
};

// A program the game asked for, decided on but not started yet.
struct ProgramRequest {
  std::vector<std::string> argv;  // host program and arguments, UTF-8
  std::filesystem::path folder;   // working folder
  std::string whatUtf8;           // what the player is told will open
  bool confirm = true;            // needs the player's yes
};

class SystemServices final : public Subsystem {
 public:
  explicit SystemServices(Engine& e);
  const char* name() const override { return "system"; }
  void OnStart(const StartOptions& o) override;
  void OnReset(ResetStep step) override;
  void OnShutdown(ShutdownStep step) override;
  void TransferState(StateIO& io) override;  // system_state.cpp

  Registry registry;
  DriveLayout drives;
  ProfileFile profile;
  SystemLinks* links = &ownLinks;
  SystemLinks ownLinks;

  // --- starting programs ------------------------------------------------------------
  // The program that runs a game of this engine (this very program), and the desktop's
  // opener for documents and web addresses.
  std::filesystem::path enginePath;
  std::string opener = "xdg-open";
  // Started when the engine has ended (_exit_and_run); already confirmed.
  std::optional<ProgramRequest> atExit;
  // Decides what a command line of the game means here; nullopt: nothing may start.
  std::optional<ProgramRequest> Decide(std::string_view commandCp932, std::string_view folderCp932);
  // Asks the player where needed and starts it (no shell: an argument vector). False when
  // refused or when the start failed.
  bool Confirm(const ProgramRequest& r);
  static bool Spawn(const ProgramRequest& r);

  // --- self-removal ----------------------------------------------------------------
  // The engine's own files of the game: the registry, win.ini, settings and log files.
  std::vector<std::filesystem::path> ownFiles;
  // The writable root is a folder the player named (--data-dir): emptied of what the
  // engine wrote, but kept.
  bool keepWritableRoot = false;
  // What self-removal takes: the files and folders the engine recorded as it wrote them
  // in the writable root, its records and the own files, as far as they exist; never a
  // file of the game folder, never anything the engine did not write.
  std::vector<std::filesystem::path> WhatTheGameWrote();
  // Asks the player, saying how many files go; on yes the removal happens when the
  // engine ends.
  bool RequestRemoval();
  bool removalPending = false;
  // Removes WhatTheGameWrote (links removed, never followed; folders only when empty),
  // and the writable root when it is the engine's own and empty. False when something
  // could not be removed.
  bool RemoveWhatTheGameWrote();

  // The program manager's current group (a Windows path of the start menu), kept
  // between _program_manager commands as the shell keeps it; "" before the first group.
  std::string programGroupCp932;

  // --- status ----------------------------------------------------------------------
  std::array<int32_t, 10> settings{};
  bool cursorHidden = false;
  bool wheelPresent = false;
  // Named mutexes are locks on files in the user's runtime folder, so every copy of
  // m32vn of the user sees them. The engine holds at most one: at start-up the runner's
  // single-instance lock (pointed at by heldLock), later the one _own_mutex took.
  InstanceLock ownLock;
  InstanceLock* heldLock = &ownLock;
  std::filesystem::path mutexFolder = InstanceLock::DefaultFolder();
  // 1 when a mutex of that name exists already (held by anyone), 0 when not or on failure.
  int32_t ExistMutex(std::string_view nameCp932);
  int32_t OwnMutex(std::string_view nameCp932);
};

inline SystemServices& System(Engine& e) { return e.system(); }

struct DiskSpace {
  uint64_t freeBytes = 0, totalBytes = 0;
};
// The space of the drive whose root is given ("C:\"), from the host file system of the
// folder behind it; a disc has none free. nullopt: no such drive.
std::optional<DiskSpace> FreeSpaceOf(Engine& e, std::string_view rootCp932);
// The path of a shell special folder by its number, inside the drives ("" unknown).
std::string SpecialFolder(int32_t id);

// The content type of a document the desktop may open ("text/plain", "text/html",
// "application/pdf", "image/png", "image/jpeg", "image/gif", "image/bmp"), decided by its
// bytes, when its name's extension says the same; nullopt for anything else
// (programs, scripts, desktop entries, unknown data).
std::optional<std::string> DocumentType(const std::filesystem::path& file);

std::span<const OpcodeInfo> OsServiceOpcodes();
std::span<const OpcodeInfo> SystemStatusOpcodes();

}  // namespace m32vn
