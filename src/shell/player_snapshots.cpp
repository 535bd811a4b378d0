/*
 * Keeps the engine's state for the player in two forms: snapshot files in numbered quick slots,
 * and a ring of pages in memory to step back and forward through. HandleInput turns a key or menu
 * command into a save, a load or a step, while BetweenPasses watches the wait mode and adds a page
 * when a page or choice wait begins. Both forms rest on SaveEngineState and RestoreEngineState; a
 * file adds a description and a thumbnail, the ring cuts the state into packed pieces that its
 * pages share. After a restore lastMode_ must be set to the restored wait, or that wait would be
 * noted as a new page.
 */
#include "shell/player_snapshots.h"

#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <iterator>
#include <unordered_map>

#include "formats/configuration.h"
#include "formats/startup.h"
#include "graphics/graphics.h"
#include "machine/engine.h"
#include "machine/engine_state.h"
#include "machine/wait_modes.h"
#include "platform/atomic_file.h"
#include "shell/settings.h"

namespace m32vn {
namespace fs = std::filesystem;

// --- keys ------------------------------------------------------------------------------

namespace {

// Gives 0 for a key that is switched off, which HandleInput never matches, and nothing for text it
// cannot read. "F5" becomes vk::kF1 + 4. "F13" fails the range test, falls through to the number
// parser and is refused there, since it does not start with a digit.
std::optional<int> ParseKey(const std::string& v) {
  if (v == "none" || v == "off") return 0;
  if (v.size() >= 2 && (v[0] == 'F' || v[0] == 'f')) {
    char* end = nullptr;
    const long n = std::strtol(v.c_str() + 1, &end, 10);
    if (*end == 0 && n >= 1 && n <= 12) return vk::kF1 + static_cast<int>(n) - 1;
  }
  char* end = nullptr;
  // Base 0 lets the text choose its notation: "116" and "0x74" are the same key, while a leading 0
  // means octal, so "010" is 8.
  const long n = std::strtol(v.c_str(), &end, 0);
  if (!v.empty() && *end == 0 && n > 0 && n < 256) return static_cast<int>(n);
  return std::nullopt;
}

}  // namespace

// A key the file does not name keeps the value it came with. Reading stops at the first bad entry,
// and the keys set before it stay changed.
std::optional<std::string> ReadPlayerKeys(const SettingsFile& file, PlayerKeys& k) {
  const std::pair<const char*, int*> keys[] = {{"quicksave_key", &k.quickSave},
                                               {"quickload_key", &k.quickLoad},
                                               {"rollback_key", &k.stepBack},
                                               {"rollforward_key", &k.stepForward}};
  for (auto [name, into] : keys)
    if (auto v = file.Get(name)) {
      auto key = ParseKey(*v);
      if (!key) return std::string(name) + " takes F1-F12, a virtual-key number or none, not \"" + *v + "\"";
      *into = *key;
    }
  return std::nullopt;
}

// Each step feeds the hash so far into the next one, so the order of the parts matters: the start
// script's name, then for each file its size and its sampled bytes. A changed order or sample size
// gives every game a new hash, and snapshots saved before no longer match.
uint64_t GameHashOf(const GameLocation& where, const Configuration& config) {
  uint64_t h = HashBytes(
      std::span(reinterpret_cast<const uint8_t*>(config[kCfgStartScript].data()), config[kCfgStartScript].size()));
  // Games are large: the size and the first and last MiB (an appended archive's
  // directory is at its end) tell one build of a game from another.
  constexpr std::streamoff kPart = 1 << 20;
  for (const fs::path& p : {where.executable, where.loneScript}) {
    if (p.empty()) continue;
    std::ifstream in(p, std::ios::binary | std::ios::ate);
    // The file is opened at its end, so the position is its size. A file that cannot be opened
    // counts as size 0: that size still enters the hash, and no bytes are read.
    const std::streamoff size = in ? static_cast<std::streamoff>(in.tellg()) : 0;
    const uint64_t size64 = static_cast<uint64_t>(size);
    h = HashBytes(std::span(reinterpret_cast<const uint8_t*>(&size64), sizeof size64), h);
    // The second part starts at 1 MiB or later, so the two never overlap. A file of 10 MiB gives
    // the parts at 0 and 9 MiB; one of 1.5 MiB gives 0 and 1 MiB, the second only half a MiB long;
    // one of half a MiB has no second part.
    for (std::streamoff from : {std::streamoff{0}, std::max<std::streamoff>(kPart, size - kPart)}) {
      if (from >= size) continue;
      std::vector<uint8_t> bytes(static_cast<size_t>(std::min(kPart, size - from)));
      in.seekg(from);
      in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
      h = HashBytes(bytes, h);
    }
  }
  return h;
}

// --- one snapshot -----------------------------------------------------------------------

namespace {

// The picture is stretched to this size whatever the screen's proportions.
constexpr int kThumbWidth = 160, kThumbHeight = 120;

// The screen as the player last saw it, shrunk by averaging into the thumbnail.
std::vector<uint8_t> Thumbnail(Engine& e, uint32_t& w, uint32_t& h) {
  const Graphics& g = e.gfx();
  w = h = 0;
  // With no complete composed picture the size stays 0 by 0 and the result is empty; the snapshot
  // is still made, just without a thumbnail.
  if (g.composedWidth <= 0 || g.composedHeight <= 0 ||
      g.composed.size() < static_cast<size_t>(g.composedWidth) * g.composedHeight)
    return {};
  w = kThumbWidth, h = kThumbHeight;
  std::vector<uint8_t> out(static_cast<size_t>(w) * h * 3);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      // The source columns of one thumbnail column: with a screen 640 wide, column 1 averages
      // columns 4 to 7. On a screen narrower than the thumbnail the range could be empty; forcing
      // at least one column, and one row below, keeps n above 0 for the division.
      const int x0 = static_cast<int>(x * g.composedWidth / w),
                x1 = std::max(x0 + 1, static_cast<int>((x + 1) * g.composedWidth / w));
      const int y0 = static_cast<int>(y * g.composedHeight / h),
                y1 = std::max(y0 + 1, static_cast<int>((y + 1) * g.composedHeight / h));
      uint64_t sum[3] = {}, n = 0;
      for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx, ++n) {
          const uint32_t p = g.composed[static_cast<size_t>(yy) * g.composedWidth + xx];
          // The composed pixels hold red, green and blue from bit 16 down; the thumbnail stores
          // them as three bytes in that order, which PublishSlots relies on when it packs them
          // again.
          sum[0] += (p >> 16) & 255, sum[1] += (p >> 8) & 255, sum[2] += p & 255;
        }
      for (int c = 0; c < 3; ++c) out[(static_cast<size_t>(y) * w + x) * 3 + c] = static_cast<uint8_t>(sum[c] / n);
    }
  return out;
}

}  // namespace

std::vector<uint8_t> SnapshotOf(Engine& e, uint64_t gameHash) {
  SnapshotInfo info;
  info.gameHash = gameHash;
  info.savedAt = static_cast<int64_t>(std::time(nullptr));
  info.pass = e.platform().SaveClock().passes;
  info.script = e.m.scriptFileName;
  info.level = static_cast<uint32_t>(e.m.currentLevel);
  info.offset = e.m.pc;
  // Must run before the encoding, because it also fills in the thumbnail's size in info.
  std::vector<uint8_t> thumb = Thumbnail(e, info.thumbWidth, info.thumbHeight);
  return EncodeSnapshot(info, thumb, SaveEngineState(e));
}

// Returns "" on success, else the reason. The file is decoded first, with the expected game hash,
// so a file refused there leaves the engine untouched.
std::string RestoreSnapshot(Engine& e, std::span<const uint8_t> file, uint64_t gameHash) {
  std::string why;
  auto s = DecodeSnapshot(file, why, gameHash);
  if (!s) return why;
  if (!RestoreEngineState(e, s->state, why)) return why;
  return "";
}

// --- the rollback ring -------------------------------------------------------------------

namespace {

// Pieces of a state cut where its content says (a rolling hash), so that a change in one
// place, or a part that grew, leaves the pieces after it as they were and shared.
constexpr size_t kMinPiece = 4096, kMaxPiece = 256 * 1024;
// A cut needs the low 15 bits of the hash to be 0, which on mixed content happens about once in
// 32768 bytes; the two limits above keep pieces from 4 KiB to 256 KiB.
constexpr uint64_t kCutMask = (1u << 15) - 1;

// Fills the table with a xorshift sequence from a fixed start, giving each byte value a well-mixed
// 64-bit number. It is computed at compile time and is the same in each run.
constexpr std::array<uint64_t, 256> MakeGear() {
  std::array<uint64_t, 256> t{};
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (auto& v : t) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    v = x;
  }
  return t;
}
constexpr std::array<uint64_t, 256> kGear = MakeGear();

// Gives (start, length) pairs that cover the input in order without gaps; empty input gives none.
// Each step shifts older bytes up by one bit, so the tested low 15 bits depend on the last 15
// bytes only. That is why the cuts fall at the same content again soon after an inserted or
// changed part.
std::vector<std::pair<size_t, size_t>> Cut(std::span<const uint8_t> s) {
  std::vector<std::pair<size_t, size_t>> pieces;
  size_t start = 0;
  uint64_t h = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    h = (h << 1) + kGear[s[i]];
    const size_t len = i + 1 - start;
    if ((len >= kMinPiece && (h & kCutMask) == 0) || len >= kMaxPiece) {
      pieces.emplace_back(start, len);
      start = i + 1;
      h = 0;
    }
  }
  // What is left after the last cut becomes a piece of its own and may be shorter than kMinPiece.
  if (start < s.size()) pieces.emplace_back(start, s.size() - start);
  return pieces;
}

// A packed part of a state, owned jointly by the pages that contain it and freed with the last of
// them. The unpacked size is kept because Go needs it to size its buffer.
struct Piece {
  uint64_t key;
  size_t rawSize;
  std::vector<uint8_t> packed;
};

uint64_t PieceKey(std::span<const uint8_t> raw) {
  // Two independent hashes folded with the length: pieces are told apart by content.
  const uint64_t a = HashBytes(raw);
  // The CRC has only 32 bits; it is copied into both halves and multiplied so that it affects the
  // upper bits of the key too.
  const uint64_t b = static_cast<uint64_t>(crc32(0L, raw.data(), static_cast<uInt>(raw.size())));
  return a ^ (b << 32 | b) * 0x9E3779B97F4A7C15ull ^ raw.size();
}

}  // namespace

// One state of the engine: its pieces in the order in which they join up again.
struct Rollback::Page {
  std::vector<std::shared_ptr<Piece>> pieces;
  uint64_t pass = 0;  // the engine clock's pass when the page was reached
};

namespace {
// The pool of pieces the pages of one ring share, keyed by content.
using Pool = std::unordered_map<uint64_t, std::weak_ptr<Piece>>;
}  // namespace

// Adds the current state as the newest page and makes it the current one. With ten pages and at_
// at 6, pages 7 to 9 are dropped first and the new page becomes number 7.
void Rollback::Note(Engine& e) {
  std::vector<uint8_t> state = SaveEngineState(e);
  // A page reached after stepping back starts a new path: the pages ahead are gone.
  if (at_ + 1 < pages_.size()) pages_.erase(pages_.begin() + static_cast<std::ptrdiff_t>(at_ + 1), pages_.end());
  // Built afresh from the pages still kept, so pieces held only by dropped pages are not found.
  // New pieces join it too, so a part repeated within one state is stored once.
  Pool pool;
  for (const auto& p : pages_)
    for (const auto& piece : p->pieces) pool.emplace(piece->key, piece);
  auto page = std::make_shared<Page>();
  // The pass of the input that comes next, as input lines number them.
  page->pass = e.platform().SaveClock().passes - 1;
  for (auto [from, len] : Cut(state)) {
    std::span<const uint8_t> raw(state.data() + from, len);
    const uint64_t key = PieceKey(raw);
    // An equal key is taken as equal content, with the length as a further check; the bytes
    // themselves are not compared.
    if (auto it = pool.find(key); it != pool.end())
      if (auto shared = it->second.lock(); shared && shared->rawSize == len) {
        page->pieces.push_back(std::move(shared));
        continue;
      }
    auto piece = std::make_shared<Piece>(Piece{key, len, {}});
    // compressBound gives the largest size the packed data can have; compress2 then sets n to the
    // real one. Level 1 favours speed, as this runs while the game is being played, and the spare
    // room is given back because pieces stay in memory.
    uLongf n = compressBound(static_cast<uLong>(len));
    piece->packed.resize(n);
    compress2(piece->packed.data(), &n, raw.data(), static_cast<uLong>(len), 1);
    piece->packed.resize(n);
    piece->packed.shrink_to_fit();
    pool.emplace(key, piece);
    page->pieces.push_back(std::move(piece));
  }
  pages_.push_back(std::move(page));
  at_ = pages_.size() - 1;
  left_ = false;
  Trim();
}

// Drops the oldest pages until both limits hold, but keeps the last one even if it alone is over
// byteLimit. The size is counted anew each time, since a dropped page frees only the pieces no
// other page shares. at_ moves down with the front, so it still names the same page.
void Rollback::Trim() {
  while (pages_.size() > 1 && (pages_.size() > limit || bytes() > byteLimit)) {
    pages_.pop_front();
    if (at_ > 0) --at_;
  }
}

uint64_t Rollback::passOf(size_t page) const { return page < pages_.size() ? pages_[page]->pass : 0; }

// Counts a shared piece once, told apart by its address. With two pages of ten pieces each that
// share nine, eleven pieces are counted.
uint64_t Rollback::bytes() const {
  std::unordered_map<const Piece*, size_t> seen;
  uint64_t n = 0;
  for (const auto& p : pages_)
    for (const auto& piece : p->pieces)
      if (seen.emplace(piece.get(), 0).second) n += piece->packed.size() + sizeof(Piece);
  return n;
}

// The caller must pass a valid page number. The state is unpacked completely before the engine is
// touched, and at_ and left_ change only after the restore has worked.
bool Rollback::Go(Engine& e, size_t to, std::string& why) {
  const Page& page = *pages_[to];
  std::vector<uint8_t> state;
  for (const auto& piece : page.pieces) {
    const size_t at = state.size();
    state.resize(at + piece->rawSize);
    // Goes in as the room available and comes back as the bytes written; a different length is
    // treated as a failure like a bad unpack.
    uLongf n = static_cast<uLongf>(piece->rawSize);
    if (uncompress(state.data() + at, &n, piece->packed.data(), static_cast<uLong>(piece->packed.size())) != Z_OK ||
        n != piece->rawSize) {
      why = "a rollback page does not unpack";
      return false;
    }
  }
  if (!RestoreEngineState(e, state, why)) return false;
  at_ = to;
  left_ = false;
  return true;
}

// While left_ is set the game has moved on from page at_, so the first step returns to that page
// itself; otherwise it goes to the one before. With at_ at 3, that is page 3 or page 2. Page 0 can
// thus be reached again after it was left, but nothing lies before it.
bool Rollback::StepBack(Engine& e, std::string& why) {
  if (pages_.empty() || (at_ == 0 && !left_)) {
    why = "no page before this one";
    return false;
  }
  return Go(e, left_ ? at_ : at_ - 1, why);
}

// The test also covers an empty ring. Pages ahead exist only after stepping back, and last until
// Note starts a new path.
bool Rollback::StepForward(Engine& e, std::string& why) {
  if (at_ + 1 >= pages_.size()) {
    why = "no page after this one";
    return false;
  }
  return Go(e, at_ + 1, why);
}

// --- the quick slots ---------------------------------------------------------------------

PlayerSnapshots::PlayerSnapshots(Engine& e, fs::path folder, uint64_t gameHash, PlayerKeys keys)
    : e_(e), folder_(std::move(folder)), gameHash_(gameHash), keys_(keys) {}

fs::path PlayerSnapshots::SlotFile(int n) const { return folder_ / ("quick" + std::to_string(n) + ".m32snap"); }

// Gives one entry per slot in the order of their numbers, including slots without a file. A file
// whose description cannot be read has no info but still gets its time, so QuickSave treats it as
// taken.
std::vector<QuickSlot> PlayerSnapshots::Slots() const {
  std::vector<QuickSlot> out;
  for (int n = 0; n < kQuickSlots; ++n) {
    QuickSlot s;
    s.number = n;
    s.file = SlotFile(n);
    std::error_code ec;
    if (fs::is_regular_file(s.file, ec)) {
      std::string why;
      if (auto snap = ReadSnapshotFile(s.file, why, std::nullopt, true)) s.info = snap->info;
      s.written = fs::last_write_time(s.file, ec);
    }
    out.push_back(std::move(s));
  }
  return out;
}

// A negative number lets the engine choose: the first slot without a file, or, when all are taken,
// the one written longest ago. Returns "" or the reason for the failure.
std::string PlayerSnapshots::QuickSave(int slot) {
  if (slot >= kQuickSlots) return "no quick slot " + std::to_string(slot);
  if (slot < 0) {
    const auto slots = Slots();
    std::error_code ec;
    auto free = std::find_if(slots.begin(), slots.end(), [&](const QuickSlot& s) { return !fs::exists(s.file, ec); });
    slot = free != slots.end()
               ? free->number
               : std::min_element(slots.begin(), slots.end(), [](const QuickSlot& a, const QuickSlot& b) {
                   return a.written < b.written;
                 })->number;
  }
  std::error_code ec;
  fs::create_directories(folder_, ec);
  const std::vector<uint8_t> bytes = SnapshotOf(e_, gameHash_);
  // Checked before the write, so a failed snapshot does not replace the slot's old file.
  if (bytes.empty()) return "the snapshot could not be packed";
  if (std::string why = WriteFileAtomically(SlotFile(slot), bytes); !why.empty()) return why;
  PublishSlots();
  if (say)
    say("quick save " + std::to_string(slot) + ": " + SlotFile(slot).string() + " (" + std::to_string(bytes.size()) +
        " bytes)");
  return "";
}

// A negative number takes the most recently written slot, by the time of the file rather than the
// time stored in it; of equal times the lowest number wins.
std::string PlayerSnapshots::QuickLoad(int slot) {
  if (slot >= kQuickSlots) return "no quick slot " + std::to_string(slot);
  if (slot < 0) {
    const auto slots = Slots();
    std::error_code ec;
    const QuickSlot* last = nullptr;
    for (const QuickSlot& s : slots)
      if (fs::exists(s.file, ec) && (last == nullptr || s.written > last->written)) last = &s;
    if (last == nullptr) return "no quick save yet";
    slot = last->number;
  }
  std::ifstream in(SlotFile(slot), std::ios::binary);
  if (!in) return SlotFile(slot).string() + ": cannot be read";
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (std::string why = Load(bytes); !why.empty()) return SlotFile(slot).string() + ": " + why;
  if (say) say("quick load " + std::to_string(slot) + ": " + SlotFile(slot).string());
  return "";
}

// Taking over the restored wait as lastMode_ keeps BetweenPasses from noting it as a new page. The
// rollback ring is left as it is.
std::string PlayerSnapshots::Load(std::span<const uint8_t> file) {
  std::string why = RestoreSnapshot(e_, file, gameHash_);
  if (why.empty()) lastMode_ = e_.m.waits.current();
  return why;
}

// Rebuilds the whole slot list of the menu from the files, so it has to run after each change to
// them, as QuickSave does.
void PlayerSnapshots::PublishSlots() {
  std::vector<MenuBarItem> items;
  for (const QuickSlot& s : Slots()) {
    MenuBarItem it;
    it.id = s.number;
    it.text = "Slot " + std::to_string(s.number) + "   ";
    std::string why;
    auto snap = s.info ? ReadSnapshotFile(s.file, why, std::nullopt, true, true) : std::nullopt;
    // A snapshot of another game is still listed with its time and picture, but cannot be chosen.
    it.enabled = snap.has_value() && snap->info.gameHash == gameHash_;
    if (snap) {
      char when[32];
      const std::time_t t = static_cast<std::time_t>(snap->info.savedAt);
      std::tm tm{};
      localtime_r(&t, &tm);
      std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
      it.text += when;
      it.pictureWidth = static_cast<int>(snap->info.thumbWidth);
      it.pictureHeight = static_cast<int>(snap->info.thumbHeight);
      // Packs three bytes into one pixel, the reverse of Thumbnail; the bound leaves out an
      // incomplete last triple.
      for (size_t i = 0; i + 2 < snap->thumbnail.size(); i += 3)
        it.picture.push_back(uint32_t{snap->thumbnail[i]} << 16 | uint32_t{snap->thumbnail[i + 1]} << 8 |
                             snap->thumbnail[i + 2]);
    } else {
      it.text += "(empty)";
    }
    items.push_back(std::move(it));
  }
  e_.platform().SetPlayerSlots(items);
}

// Acts on changes of the wait mode only: a page wait that lasts many passes is noted once, while
// going straight from a page to a choice notes a second page. Leaving both kinds of wait is
// reported even when rollbackOn is off.
void PlayerSnapshots::BetweenPasses() {
  const int mode = e_.m.waits.current();
  const bool page = mode == wait::kPage || mode == wait::kChoice;
  const bool wasPage = lastMode_ == wait::kPage || lastMode_ == wait::kChoice;
  if (rollbackOn && page && mode != lastMode_) rollback_.Note(e_);
  else if (wasPage && !page) rollback_.Left();
  lastMode_ = mode;
}

// True means the event is used up and must not reach the game. A menu command carries its slot in
// ev.x; a key leaves it at -1, so QuickSave and QuickLoad choose the slot.
bool PlayerSnapshots::HandleInput(const InputEvent& ev) {
  PlayerCommand c;
  int slot = -1;
  if (ev.kind == InputKind::Player) {
    c = static_cast<PlayerCommand>(ev.code);
    // The other player features' commands (skip, the backlog, ...) are not the snapshots'.
    if (c != PlayerCommand::QuickSave && c != PlayerCommand::QuickLoad && c != PlayerCommand::StepBack &&
        c != PlayerCommand::StepForward)
      return false;
    slot = ev.x;
  } else if (ev.kind == InputKind::KeyDown || ev.kind == InputKind::KeyUp) {
    // A switched-off key is stored as 0, so an event with code 0 would otherwise match it. If two
    // commands share a key, the first in this chain gets it.
    if (ev.code == 0) return false;
    if (ev.code == keys_.quickSave) c = PlayerCommand::QuickSave;
    else if (ev.code == keys_.quickLoad) c = PlayerCommand::QuickLoad;
    else if (ev.code == keys_.stepBack) c = PlayerCommand::StepBack;
    else if (ev.code == keys_.stepForward) c = PlayerCommand::StepForward;
    else return false;
    if (ev.kind == InputKind::KeyUp) return true;  // the release of a key the game never saw pressed
  } else {
    return false;
  }
  // A box or dialog of the game is open: its handler is still running, so the engine
  // is not between instructions.
  if (e_.m.waits.current() == wait::kModalBox || e_.stopped()) return true;
  std::string why;
  switch (c) {
    case PlayerCommand::QuickSave: why = QuickSave(slot); break;
    case PlayerCommand::QuickLoad: why = QuickLoad(slot); break;
    case PlayerCommand::StepBack:
    case PlayerCommand::StepForward:
      // On success why stays empty, so just one of the two messages is said. Pages are counted
      // from 0 inside and shown from 1.
      if (c == PlayerCommand::StepBack ? rollback_.StepBack(e_, why) : rollback_.StepForward(e_, why)) {
        if (say)
          say(std::string(c == PlayerCommand::StepBack ? "back" : "forward") + " to page " +
              std::to_string(rollback_.position() + 1) + " of " + std::to_string(rollback_.pages()) +
              ", taken before input pass " + std::to_string(rollback_.passOf(rollback_.position())));
      }
      break;
    default: break;  // the player features' own commands
  }
  if (!why.empty() && say) say(why);
  // What the engine waits in now is where it was put back: no new page.
  lastMode_ = e_.m.waits.current();
  return true;
}

}  // namespace m32vn
