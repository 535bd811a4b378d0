// The one interface through which every part of the engine writes its state into a
// snapshot and reads it back. A part describes its state once, field by field, in a
// `Transfer(StateIO&)` function; the same function saves (the fields are written) and
// loads (the fields are assigned), so state added to a part is added in one place.
//
// The bytes are little-endian and carry no field names: a snapshot is read by the same
// build's layout, which the snapshot's version number stands for. A reader never reads
// past its data: a short or malformed body throws StateError, which the loader turns
// into a refused snapshot (the engine is then put back as it was).
#pragma once
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace m32vn {

struct StateError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class StateIO {
 public:
  // A writer appends to `out`.
  explicit StateIO(std::vector<uint8_t>& out) : out_(&out) {}
  // A reader takes from `in`, which outlives it.
  explicit StateIO(std::span<const uint8_t> in) : in_(in) {}

  bool loading() const { return out_ == nullptr; }
  bool saving() const { return out_ != nullptr; }
  size_t position() const { return pos_; }
  bool atEnd() const { return pos_ >= in_.size(); }

  // Numbers, enums and bools.
  template <class T>
  requires(std::is_arithmetic_v<T> || std::is_enum_v<T>) StateIO& operator()(T& v) {
    if constexpr (std::is_same_v<T, bool>) {
      uint8_t b = v ? 1 : 0;
      Raw(&b, 1);
      v = b != 0;
    } else if constexpr (std::is_enum_v<T>) {
      auto u = static_cast<std::underlying_type_t<T>>(v);
      (*this)(u);
      v = static_cast<T>(u);
    } else {
      Raw(&v, sizeof v);
    }
    return *this;
  }
  StateIO& operator()(std::string& s) {
    uint64_t n = s.size();
    (*this)(n);
    if (loading()) {
      Check(n);
      s.assign(reinterpret_cast<const char*>(in_.data() + pos_), static_cast<size_t>(n));
      pos_ += static_cast<size_t>(n);
    } else {
      Raw(s.data(), s.size());
    }
    return *this;
  }
  // Vectors and arrays of plain numbers as one block; of anything else element by element.
  template <class T, class A>
  StateIO& operator()(std::vector<T, A>& v) {
    uint64_t n = v.size();
    (*this)(n);
    if (loading()) {
      if constexpr (kBlock<T>) Check(n * sizeof(T));
      else Check(n);  // every element takes at least a byte
      v.resize(static_cast<size_t>(n));
    }
    if constexpr (kBlock<T>) Raw(v.data(), v.size() * sizeof(T));
    else
      for (auto& x : v) (*this)(x);
    return *this;
  }
  template <class T, size_t N>
  StateIO& operator()(std::array<T, N>& a) {
    if constexpr (kBlock<T>) Raw(a.data(), N * sizeof(T));
    else
      for (auto& x : a) (*this)(x);
    return *this;
  }
  // A record with its own Transfer member.
  template <class T>
  requires requires(T& t, StateIO& io) { t.Transfer(io); }
  StateIO& operator()(T& t) {
    t.Transfer(*this);
    return *this;
  }
  // Several fields at once: io.Fields(a, b, c).
  template <class... T>
  StateIO& Fields(T&... fields) {
    ((*this)(fields), ...);
    return *this;
  }
  // A value that is only written (saving) or only checked (loading): a mismatch on
  // load is a snapshot of another layout.
  template <class T>
  void Expect(T value, const char* what) {
    T v = value;
    (*this)(v);
    if (v != value) throw StateError(std::string("the snapshot does not fit this engine: ") + what);
  }
  // Bytes of a known length, both ways.
  void Bytes(void* p, size_t n) { Raw(p, n); }
  // On load: n more bytes must be there (a count read from the snapshot is checked before
  // anything is allocated for it).
  void Check(uint64_t n) const {
    if (n > in_.size() - pos_) throw StateError("the snapshot ends early");
  }
  // The bytes of the input not read yet (load), for a part that reads a nested block.
  std::span<const uint8_t> Take(size_t n) {
    Check(n);
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  std::vector<uint8_t>& output() { return *out_; }

 private:
  template <class T>
  static constexpr bool kBlock = std::is_arithmetic_v<T> && !std::is_same_v<T, bool>;

  void Raw(void* p, size_t n) {
    static_assert(std::endian::native == std::endian::little, "snapshots are written little-endian");
    if (n == 0) return;
    if (out_ != nullptr) {
      const auto* b = static_cast<const uint8_t*>(p);
      out_->insert(out_->end(), b, b + n);
    } else {
      Check(n);
      std::memcpy(p, in_.data() + pos_, n);
      pos_ += n;
    }
  }

  std::vector<uint8_t>* out_ = nullptr;
  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

}  // namespace m32vn
