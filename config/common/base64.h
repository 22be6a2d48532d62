#pragma once
// Base64 with the standard alphabet ("A"-"Z", "a"-"z", "0"-"9", "+", "/") and
// canonical "=" padding, for every layer: the script hashes of the asset
// table, the bridge's byte buffers and the save command. Plain C++, so that
// config/, shell/ and host/ share one codec.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// Padded to a multiple of four characters.
std::string encode_base64(std::span<const std::uint8_t> bytes);

// Decodes text read in groups of four. The last group holds two, three or
// four symbols padded with "=" to exactly four characters, and the unused low
// bits of its last symbol must be zero; white space, line breaks and the
// URL-safe symbols are refused. An empty text gives zero bytes.
//
// Errors, checked in this order:
//   "Invalid symbol <byte>, offset <offset>."       a byte that is not a symbol, or "=" out of place
//   "Invalid input length: <count>"                  the last group holds a single symbol
//   "Invalid padding"                                padding missing or too short
//   "Invalid last symbol <byte>, offset <offset>."   unused bits of the last symbol set
// <byte> is decimal and <offset> is the zero-based position in text. Any byte
// other than "=" after padding is reported as the "=" that began it.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64(std::string_view text);

}  // namespace config
