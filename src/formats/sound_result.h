// The result of a sound codec or format call: a value, or the message saying why the
// input was refused. The messages name what was wrong ("data chunk runs past the end of
// the file"), never a position in our code, so tools can print them as they are.
#pragma once
#include <optional>
#include <string>
#include <utility>

namespace m32vn {

template <typename T>
class SoundResult {
 public:
  SoundResult(T value) : value_(std::move(value)) {}
  static SoundResult Fail(std::string message) {
    SoundResult r;
    r.error_ = std::move(message);
    return r;
  }

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  const std::string& error() const { return error_; }

 private:
  SoundResult() = default;
  std::optional<T> value_;
  std::string error_;
};

}  // namespace m32vn
