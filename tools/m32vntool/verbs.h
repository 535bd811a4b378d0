// Verbs of m32vntool. Each takes the words that follow its own name and returns the
// process exit status: 0 success, 1 the work failed, 2 the command line was wrong.
#pragma once
#include <string>
#include <vector>

namespace m32vn {
int AsmVerb(const std::vector<std::string>& args);
int DisasmVerb(const std::vector<std::string>& args);
int LzssVerb(const std::vector<std::string>& args);
int PkvVerb(const std::vector<std::string>& args);
int ImgVerb(const std::vector<std::string>& args);
int DescribeVerb(const std::vector<std::string>& args);
int StringsVerb(const std::vector<std::string>& args);
}  // namespace m32vn
