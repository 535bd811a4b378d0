#include "m32vntool/verbs.h"
namespace m32vn { int StringsVerb(const std::vector<std::string>&) { return 2; } }
