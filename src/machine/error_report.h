// What an error box does not say: where the script was and, in English, what went wrong.
// The box keeps the game's own words; this line goes to the log and the terminal.
#pragma once
#include <string>
#include <string_view>

namespace m32vn {

// An English sentence for an engine message (UTF-8), found by the fixed phrases the
// engine's messages are made of; a general sentence for the others.
std::string EnglishReason(std::string_view messageUtf8);

}  // namespace m32vn
