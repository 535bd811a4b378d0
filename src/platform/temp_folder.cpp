/*
 * Makes a uniquely named folder in the constructor and deletes it with its contents in the
 * destructor.
 */
#include "platform/temp_folder.h"

#include <stdlib.h>

#include <cerrno>
#include <string>
#include <system_error>

namespace m32vn {

TempFolder::TempFolder(std::string_view prefix) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp writes the final name over the X's in tmpl, so path_ may take it only afterwards.
  if (::mkdtemp(tmpl.data()) == nullptr)
    throw std::filesystem::filesystem_error("cannot make a temporary folder", tmpl,
                                            std::error_code(errno, std::generic_category()));
  path_ = tmpl;
}

TempFolder::~TempFolder() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

}  // namespace m32vn
