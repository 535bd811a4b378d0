// The text hook: every page of text as it is laid out, and the items of every choice, as
// lines of UTF-8 for a reader outside the game (a dictionary, a translator, a screen
// reader). The player switches it on and off in the engine menu; it writes only while
// the platform says it is on.
#pragma once
#include <cstdio>
#include <string>

#include "platform/platform.h"
#include "text/message.h"

namespace m32vn {

class TextHookWriter final : public TextSink {
 public:
  // "-" writes to standard output; another name is a file, created at once.
  TextHookWriter(const std::string& where, const Platform& switches);
  ~TextHookWriter() override;
  TextHookWriter(const TextHookWriter&) = delete;
  TextHookWriter& operator=(const TextHookWriter&) = delete;
  bool ok() const { return file_ != nullptr; }
  // One line per page, line breaks inside it made spaces; flushed at once so a reader
  // sees it while the page is shown.
  void Page(const std::string& cp932) override;
  // "[skipped] " before a page skipped past, "[backlog] " before a page the backlog shows.
  void SkippedPage(const std::string& cp932) override { Write("[skipped] ", cp932); }
  void BacklogPage(const std::string& cp932) override { Write("[backlog] ", cp932); }

 private:
  void Write(const char* mark, const std::string& cp932);
  std::FILE* file_;
  bool own_;
  const Platform& switches_;
};

}  // namespace m32vn
