#include "platform/platform.h"

#include "strings/cp932.h"

namespace m32vn {

std::string BoxEchoLine(const BoxRequest& box, BoxResult answer) {
  const char* name = answer == BoxResult::Ok      ? "OK"
                     : answer == BoxResult::Retry ? "Retry"
                     : answer == BoxResult::Yes   ? "Yes"
                     : answer == BoxResult::No    ? "No"
                                                  : "Cancel";
  return "[box] " + Cp932ToUtf8(box.title) + ": " + Cp932ToUtf8(box.text) + " -> " + name;
}

}  // namespace m32vn
