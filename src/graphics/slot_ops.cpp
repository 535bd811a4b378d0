// Instructions on window slots, surfaces, palettes and the display mode.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

const OpcodeInfo kRows[] = {
    {0x002, "_create_window", "VVVVVVVV", nullptr},
    {0x003, "_delete_window", "V", nullptr},
    {0x00A, "_set_text_area", "VVVVV", nullptr},
    {0x00B, "_set_hang_margin", "VV", nullptr},
    {0x00C, "_set_tab", "VV", nullptr},
    {0x00D, "_set_indent_char", "VS", nullptr},
    {0x00E, "_text_home", "V", nullptr},
    {0x00F, "_clear_text_area", "V", nullptr},
    {0x010, "_text_home_clear", "V", nullptr},
    {0x034, "_exist_window", "RV", nullptr},
    {0x05C, "_set_scale", "V", nullptr},
    {0x05D, "_set_clear_mode", "VV", nullptr},
    {0x05E, "_set_clear_color", "VV", nullptr},
    {0x05F, "_set_clear_back", "VVVVV", nullptr},
    {0x064, "_load_gaiji", "V", nullptr},
    {0x070, "_set_drag_area_all", "VVVV", nullptr},
    {0x071, "_set_scale_xy", "VV", nullptr},
    {0x073, "_move_window", "VVVV", nullptr},
    {0x074, "_set_movable", "VV", nullptr},
    {0x075, "_get_scale", "RR", nullptr},
    {0x07C, "_text_home_indent", "V", nullptr},
    {0x07D, "_clear_text_area_indent", "V", nullptr},
    {0x07E, "_change_display", "VVVVVr", nullptr},
    {0x07F, "_restore_display_setting", "", nullptr},
    {0x080, "_test_display", "RVVV", nullptr},
    {0x081, "_enum_display", "RRRRV", nullptr},
    {0x082, "_get_device_caps", "RV", nullptr},
    {0x097, "_swap_surface", "VV", nullptr},
    {0x099, "_set_drag_area", "VVVVV", nullptr},
    {0x09D, "_get_slot_value", "RVV", nullptr},
    {0x09E, "_set_slot_value", "VVV", nullptr},
    {0x0A0, "_create_window_z", "VVVVVVVVV", nullptr},
    {0x0A4, "_change_color", "VV", nullptr},
    {0x0A5, "_get_color", "RV", nullptr},
    {0x0B1, "_change_window", "VV", nullptr},
    {0x100, "_palette_apply", "", nullptr},
    {0x101, "_set_palette_rgb", "VVVV", nullptr},
    {0x102, "_set_palette_ref", "VV", nullptr},
    {0x103, "_set_palette_level", "V", nullptr},
    {0x110, "_wait_palette", "", nullptr},
    {0x111, "_set_palette_rgb_nodraw", "VVVV", nullptr},
    {0x112, "_set_palette_ref_nodraw", "VV", nullptr},
    {0x113, "_get_palette_rgb", "RRRV", nullptr},
    {0x114, "_get_palette_ref", "RV", nullptr},
    {0x115, "_set_palette_flag", "VV", nullptr},
    {0x116, "_get_palette_flag", "RV", nullptr},
    {0x117, "_set_palette_array", "VVV", nullptr},
    {0x118, "_set_palette_array_nodraw", "VVV", nullptr},
    {0x119, "_get_palette_array", "VVV", nullptr},
};

}  // namespace

std::span<const OpcodeInfo> SlotOpcodes() { return kRows; }

}  // namespace m32vn
