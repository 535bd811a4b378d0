// Instructions of the main window's input: wait-cancel keys, click-on-release, flushing input, wait keys.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

const OpcodeInfo kRows[] = {
    {0x0C1, "_get_wait_cancel", "R", nullptr},
    {0x0C2, "_set_wait_cancel", "V", nullptr},
    {0x0C5, "_click_is_release_on", "", nullptr},
    {0x0C6, "_click_is_release_off", "", nullptr},
    {0x0D6, "_flush_input", "v", nullptr},
    {0x0D7, "_get_wait_key", "R", nullptr},
    {0x0D8, "_set_wait_key", "VV", nullptr},
};

}  // namespace

std::span<const OpcodeInfo> InputOpcodes() { return kRows; }

}  // namespace m32vn
