#include "host/save_file.h"

namespace host {

// Placeholder until the save command lands.
void save_file_task(shell::CommandRequest request) {
  request.responder.respond(shell::CommandReply::failure("save_file is not available yet"));
}

}  // namespace host
