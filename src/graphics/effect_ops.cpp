// Instructions that copy, fill, scale and blend surfaces, the timed transitions and the gauge.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// Copy, blend and pixel-variable operations of the graphics library.
const SubcommandInfo kGraphicsLib[] = {
    {0, "_scale_copy", "VVVVVVVVV", nullptr},
    {1, "_scale_copy_nodraw", "VVVVVVVVV", nullptr},
    {2, "_scale_copy_bgr", "VVVVVVVVVVV", nullptr},
    {3, "_scale_copy_bgr_nodraw", "VVVVVVVVVVV", nullptr},
    {4, "_tint_key_copy", "VVVVVVVVVV", nullptr},
    {5, "_tint_key_copy_nodraw", "VVVVVVVVVV", nullptr},
    {6, "_tint_key_copy_bgr", "VVVVVVVVVVVV", nullptr},
    {7, "_tint_key_copy_bgr_nodraw", "VVVVVVVVVVVV", nullptr},
    {8, "_two_key_copy", "VVVVVVVVVVV", nullptr},
    {9, "_two_key_copy_nodraw", "VVVVVVVVVVV", nullptr},
    {10, "_two_key_copy_bgr", "VVVVVVVVVVVVV", nullptr},
    {11, "_two_key_copy_bgr_nodraw", "VVVVVVVVVVVVV", nullptr},
    {12, "_select_copy", "VVVVVVVVVVVVVV", nullptr},
    {13, "_select_copy_nodraw", "VVVVVVVVVVVVVV", nullptr},
    {14, "_select_copy_bgr", "VVVVVVVVVVVVVVVV", nullptr},
    {15, "_select_copy_bgr_nodraw", "VVVVVVVVVVVVVVVV", nullptr},
    {16, "_cmp_copy", "VVVVVVVVVVV", nullptr},
    {17, "_cmp_copy_nodraw", "VVVVVVVVVVV", nullptr},
    {18, "_blend_copy", "VVVVVVVVVVVV", nullptr},
    {19, "_blend_copy_nodraw", "VVVVVVVVVVVV", nullptr},
    {20, "_blend_copy_bgr", "VVVVVVVVVVVVVV", nullptr},
    {21, "_blend_copy_bgr_nodraw", "VVVVVVVVVVVVVV", nullptr},
    {22, "_mask_blend_copy", "VVVVVVVVVVVVVV", nullptr},
    {23, "_mask_blend_copy_nodraw", "VVVVVVVVVVVVVV", nullptr},
    {24, "_mask_channel_blend_copy", "VVVVVVVVVVVVVVV", nullptr},
    {25, "_mask_channel_blend_copy_nodraw", "VVVVVVVVVVVVVVV", nullptr},
    {26, "_channel_min_copy", "VVVVVVVVVVVVVV", nullptr},
    {27, "_channel_min_copy_nodraw", "VVVVVVVVVVVVVV", nullptr},
    {28, "_channel_min_in_place", "VVVVVVVVVV", nullptr},
    {29, "_channel_min_in_place_nodraw", "VVVVVVVVVV", nullptr},
    {30, "_show_rect_in_window", "VVVVVVVV", nullptr},
    {31, "_self_blend_copy", "VVVVVVVVVVV", nullptr},
    {32, "_self_blend_copy_nodraw", "VVVVVVVVVVV", nullptr},
    {33, "_self_blend_in_place", "VVVVVVVV", nullptr},
    {34, "_self_blend_in_place_nodraw", "VVVVVVVV", nullptr},
    {35, "load_grph256_24", "VVVVVSrrrr", nullptr},
    {36, "load_plugins", "", nullptr},
    {37, "_pixels_to_vars", "VVVVVR", nullptr},
    {38, "_vars_to_pixels", "RVVVVV", nullptr},
    {39, "_vars_to_pixels_nodraw", "RVVVVV", nullptr},
    {40, "_stretch_copy", "VVVVVVVVVV", nullptr},
    {41, "_stretch_copy_nodraw", "VVVVVVVVVV", nullptr},
};

const SubcommandInfo kScreenTransitions[] = {
    {0, "_transition_init", "", nullptr},
    {1, "_transition", "VVV", nullptr},
    {2, "_transition_scroll", "VVVVV", nullptr},
};

const SubcommandInfo kGauge[] = {
    {0, "_gauge_pause", "V", nullptr},
    {1, "_gauge_reset", "", nullptr},
    {2, "_gauge_set_running", "V", nullptr},
    {3, "_gauge_get_running", "R", nullptr},
    {4, "_gauge_set_slot", "V", nullptr},
    {5, "_gauge_draw", "V", nullptr},
    {6, "_gauge_set_pointer", "V", nullptr},
    {7, "_gauge_set_pointer_target", "V", nullptr},
    {8, "_gauge_get_pointer", "R", nullptr},
    {9, "_gauge_get_pointer_target", "R", nullptr},
    {10, "_gauge_get_pointer_permille", "R", nullptr},
    {11, "_gauge_get_pointer_target_permille", "R", nullptr},
    {12, "_gauge_popup", "V", nullptr},
    {13, "_gauge_popup_loop", "", nullptr},
    {14, "_gauge_get_popup_looping", "R", nullptr},
    {15, "_gauge_set_bar", "V", nullptr},
    {16, "_gauge_set_bar_target", "V", nullptr},
    {17, "_gauge_set_limit", "V", nullptr},
    {18, "_gauge_get_bar", "R", nullptr},
    {19, "_gauge_get_bar_target", "R", nullptr},
    {20, "_gauge_get_bar_permille", "R", nullptr},
    {21, "_gauge_get_bar_target_permille", "R", nullptr},
    {22, "_gauge_start_indicator", "", nullptr},
    {23, "_gauge_get_indicator_done", "R", nullptr},
    {24, "_gauge_set_marker", "V", nullptr},
    {25, "_gauge_set_marker_target", "V", nullptr},
    {26, "_gauge_get_marker_done", "R", nullptr},
};

const OpcodeInfo kRows[] = {
    {0x006, "cls", "VVVVVVV", nullptr},
    {0x007, "copy", "VVVVVVVVVV", nullptr},
    {0x098, "_show_rect", "VVVVV", nullptr},
    {0x0A2, "cls24", "VVVVVVV", nullptr},
    {0x0A6, "copy24", "VVVVVVVVVV", nullptr},
    {0x0B2, "GetCopyPat", "VVVVV", nullptr},
    {0x0B3, "SetCopyPat", "VVVVV", nullptr},
    {0x0CA, "cls_nodraw", "VVVVVVV", nullptr},
    {0x0CB, "copy_nodraw", "VVVVVVVVVV", nullptr},
    {0x0CC, "cls24_nodraw", "VVVVVVV", nullptr},
    {0x0CD, "copy24_nodraw", "VVVVVVVVVV", nullptr},
    {0x0D1, "_graphics_lib", "", nullptr, kGraphicsLib, nullptr},
    {0x300, "extend00", "", nullptr, kScreenTransitions, "extend00"},
    {0x301, "extend01", "", nullptr, kGauge, "extend01"},
};

}  // namespace

std::span<const OpcodeInfo> EffectOpcodes() { return kRows; }

}  // namespace m32vn
