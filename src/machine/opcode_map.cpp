// Instructions of subsystems not built yet: known by name and operands to the tools,
// run as undefined instructions until their subsystem lands. Each subsystem takes its
// rows from here into its own file, with handlers, when it is built.
//
// Names chosen here (the assembler finds instructions by name, so every name is unique):
// - Where one name covers several opcodes or sub-commands, the first keeps it and the
//   others get "2", "3", ...: _str_byte_set .. _str_byte_set14 (0x401, 0x403 .. 0x41B),
//   _get_find_name2 (file/time lib 12), _set_cdda_fade_end2 (mixer lib 20).
// - Library rows, named after their message name in the house style: _graphics_lib
//   (0x0D1), _icon_lib (0x0E0, "icon lib"), _mixer_lib (0x0E1, "mixer lib"),
//   _system_status_lib (0x0E2, "system status lib"), _file_time_lib (0x0E3,
//   "file/time lib"), _cdda_avi_lib (0x0E4, "cdda/avi lib"), _system_mouse_lib (0x0E5)
//   and _system_mouse_lib2 (0x0E6, the second table of "system/mouse lib"). The
//   choice instruction 0x016 is "Select", the name its failure message uses.
// - Graphics library sub-commands carry operation names, not command names; they become
//   commands in the house style, with _nodraw for the member that does not show and
//   _bgr for the members that take the three factors one by one: _scale_copy,
//   _scale_copy_nodraw, _scale_copy_bgr, _scale_copy_bgr_nodraw, the same for
//   _tint_key_copy, _two_key_copy, _select_copy and _blend_copy; _cmp_copy,
//   _mask_blend_copy, _mask_channel_blend_copy, _channel_min_copy, _channel_min_in_place,
//   _self_blend_copy, _self_blend_in_place, _stretch_copy (each with _nodraw);
//   _show_rect_in_window (30), _pixels_to_vars (37), _vars_to_pixels (38, 39 _nodraw).
// - Screen transitions (0x300): _transition_init, _transition, _transition_scroll.
//   Gauge (0x301): _gauge_* after what each sub-command sets or reads.
// Signatures that the letters cannot say exactly:
// - Pairs of an expand flag and a string (system status lib 13, 14, 18, 20, 22) are
//   written out pair by pair ("VSVS..."), as their counts are fixed.
// - The chains of the line instructions require their first two points and repeat the
//   values after them (V*); the lists require slot and colour and repeat the rest (V*),
//   so a short list is the handler's to refuse, not the assembler's.
// - The 0x300 and 0x301 libraries report an unknown sub-command as "未定義命令です "
//   followed by their name; their library names are that name.
// - The graphics library ignores unknown sub-commands silently, so it has no library name.
#include "machine/opcode_table.h"

namespace m32vn {

// Every row has its subsystem now: nothing is pending.
std::span<const OpcodeInfo> PendingOpcodes() { return {}; }

std::span<const SubcommandRows> PendingSubcommandRows() { return {}; }

}  // namespace m32vn
