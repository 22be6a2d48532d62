#include "host/dispatch.h"

#include "host/terms.h"

namespace host {

// Placeholder until the bridge lands.
bool dispatch_command(shell::CommandRequest) { return false; }

std::string get_license() { return std::string(TERMS_OF_USE_TEXT); }

std::string greet(std::string_view name) { return "Hello, " + std::string(name) + "!"; }

}  // namespace host
