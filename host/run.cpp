#include "host/run.h"

#include <cstdlib>

namespace host {

void app_entry() { run(); }

void run() { std::exit(0); }

}  // namespace host
