/*
 * Writes each page it is given as one UTF-8 line, marked when skipped or from the backlog, to
 * standard output or to a file it owns and closes.
 */
#include "shell/text_hook.h"

#include "base/cp932.h"

namespace m32vn {

TextHookWriter::TextHookWriter(const std::string& where, const Platform& switches)
    : file_(where == "-" ? stdout : std::fopen(where.c_str(), "w")), own_(where != "-"), switches_(switches) {}

TextHookWriter::~TextHookWriter() {
  if (own_ && file_ != nullptr) std::fclose(file_);
}

void TextHookWriter::Page(const std::string& cp932) { Write("", cp932); }

void TextHookWriter::Write(const char* mark, const std::string& cp932) {
  // A file that did not open makes the hook silent.
  if (file_ == nullptr || !switches_.textHookOn()) return;
  std::string line = Cp932ToUtf8(cp932);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  std::fprintf(file_, "%s%s\n", mark, line.c_str());
  std::fflush(file_);
}

}  // namespace m32vn
