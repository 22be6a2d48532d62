#pragma once
// Thread names. Plain C++.

#include <cstddef>
#include <string_view>

namespace shell {

// The kernel keeps at most this many bytes of a thread's name.
inline constexpr std::size_t SYSTEM_THREAD_NAME_MAX = 15;

// Names the calling thread: the system gets the longest prefix of `name` it
// accepts (without cutting a UTF-8 character in two).
void set_current_thread_name(std::string_view name);

}  // namespace shell
