// Instructions that load pictures into slots and save them.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

const OpcodeInfo kRows[] = {
    {0x004, "load_grph256", "VVVVVVRS", nullptr},
    {0x005, "load_grph16", "VVVVVVRVS", nullptr},
    {0x096, "load_grph256_offset", "VVVVVVRVS", nullptr},
    {0x0A3, "loadgrph", "VVVVVSrrrrv", nullptr},
    {0x0D0, "save_grph", "DVVVVVSr", nullptr},
};

}  // namespace

std::span<const OpcodeInfo> PictureOpcodes() { return kRows; }

}  // namespace m32vn
