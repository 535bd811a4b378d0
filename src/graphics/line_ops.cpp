// Line, chain and separate-line drawing in 8-bit and 24-bit surfaces.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

const OpcodeInfo kRows[] = {
    {0x500, "_line", "VVVVVV", nullptr},
    {0x501, "_line_nodraw", "VVVVVV", nullptr},
    {0x502, "_line24", "VVVVVV", nullptr},
    {0x503, "_line24_nodraw", "VVVVVV", nullptr},
    {0x504, "_polyline", "VVVVVVV*", nullptr},
    {0x505, "_polyline_nodraw", "VVVVVVV*", nullptr},
    {0x506, "_polyline24", "VVVVVVV*", nullptr},
    {0x507, "_polyline24_nodraw", "VVVVVVV*", nullptr},
    {0x508, "_lines", "VVV*", nullptr},
    {0x509, "_lines_nodraw", "VVV*", nullptr},
    {0x50A, "_lines24", "VVV*", nullptr},
    {0x50B, "_lines24_nodraw", "VVV*", nullptr},
};

}  // namespace

std::span<const OpcodeInfo> LineOpcodes() { return kRows; }

}  // namespace m32vn
