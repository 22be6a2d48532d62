#pragma once
// The written forms of the window definition's keys, as the reader accepts
// them.

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace config {

// The 57 keys in camelCase, in their order.
std::span<const std::string_view> window_definition_keys();

// Every accepted written form: each camelCase key, the kebab-case form of
// each key of two or more words except `windowClassname`, and
// `disable_input_accessory_view`.
std::vector<std::string> window_definition_key_forms();

}  // namespace config
