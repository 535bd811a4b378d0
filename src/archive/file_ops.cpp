// Instructions on files as files: existence, runs of cells, saved games, archive slots, the file library.
#include "machine/engine.h"
#include "machine/handler_util.h"

namespace m32vn {
namespace {

// Eight R operands receive a calendar time: year, month, weekday, day, hour, minute,
// second, millisecond.
const SubcommandInfo kFileTimeLib[] = {
    {0, "_load_file_part", "RVVS", nullptr},
    {1, "_get_file_time", "RRRRRRRRS", nullptr},
    {2, "_set_file_time", "VVVVVVVVS", nullptr},
    {3, "_find_first_file", "RS", nullptr},
    {4, "_find_next_file", "R", nullptr},
    {5, "_find_close", "", nullptr},
    {6, "_get_find_attributes", "R", nullptr},
    {7, "_get_find_creation_time", "RRRRRRRR", nullptr},
    {8, "_get_find_access_time", "RRRRRRRR", nullptr},
    {9, "_get_find_write_time", "RRRRRRRR", nullptr},
    {10, "_get_find_size", "RR", nullptr},
    {11, "_get_find_name", "VV", nullptr},
    {12, "_get_find_name2", "VV", nullptr},
    {13, "_exist_file_pkv", "RS", nullptr},
    {14, "_exist_file_file", "RS", nullptr},
    {15, "_get_file_time_pkv", "RRRRRRRRS", nullptr},
    {16, "_get_file_time_file", "RRRRRRRRS", nullptr},
    {17, "_copy_file_pkv_to_file", "SS", nullptr},
    {18, "_copy_file_pkv_to_file_lzss", "SS", nullptr},
    {19, "_open_pkv_exe", "", nullptr},
    {20, "_text_load", "S", nullptr},
    {21, "_text_free", "", nullptr},
    {22, "_text_get_lines", "R", nullptr},
    {23, "_text_get_line", "VVV", nullptr},
    {24, "_str_full_width", "VVVV", nullptr},
    {25, "_get_short_path", "VVVVV", nullptr},
    {26, "_get_short_path_self", "VVV", nullptr},
    {27, "_rename_file", "RSS", nullptr},
    {28, "_save_game_packed", "SVr", nullptr},
    {29, "_save_set_game0_packed", "SVr", nullptr},
    {30, "_load_game_packed", "S", nullptr},
    {31, "_load_file_part_packed", "RVVS", nullptr},
    {32, "_get_pkv_offset", "RS", nullptr},
    {33, "_get_pkv_size", "RS", nullptr},
    {34, "SetGame3", "V", nullptr},
    {35, "_restore_set_game", "V", nullptr},
    {36, "_save_set_game", "VSr", nullptr},
    {37, "_save_set_game_packed", "VSVr", nullptr},
    {38, "_merge_pkv", "SSSR", nullptr},
    {39, "_open_pkv_multi", "VSSs", nullptr},
    {40, "_close_pkv_multi", "V", nullptr},
    {41, "InitCopyPKV2FileMeter", "SSVVVVVVVVVR", nullptr},
    {42, "_copy_file_keep_time", "SS", nullptr},
};

const OpcodeInfo kRows[] = {
    {0x02D, "_exist_file", "RS", nullptr},
    {0x02E, "_save_reg", "RVSr", nullptr},
    {0x02F, "_load_reg", "RS", nullptr},
    {0x030, "_save_game", "Sr", nullptr},
    {0x031, "_load_game", "S", nullptr},
    {0x048, "_open_pkv", "SSs", nullptr},
    {0x049, "_close_pkv", "", nullptr},
    {0x06A, "_copy_file_lzss", "SSr", nullptr},
    {0x0B0, "_copy_file_meter", "SSVVVVVVVVVr", nullptr},
    {0x0E3, "_file_time_lib", "", nullptr, kFileTimeLib, "file/time lib"},
};

}  // namespace

std::span<const OpcodeInfo> FileLibraryOpcodes() { return kRows; }

}  // namespace m32vn
