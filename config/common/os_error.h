#pragma once
// The one text of a failed system call, wherever it is reported: the system's
// message for the error code (in the user's language, UTF-8, trailing white
// space removed), then " (os error <code>)".

#include <string>

namespace config {

std::string os_error_text(int code);

}  // namespace config
