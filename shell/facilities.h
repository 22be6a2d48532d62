#pragma once
// The dialog, file-system and link-opener facilities.

#include <memory>

#include "shell/app.h"

namespace shell {

std::unique_ptr<Facility> make_dialog_facility();
std::unique_ptr<Facility> make_fs_facility();
// With link interception on, the facility adds a page script that opens
// clicked links outside the web view.
std::unique_ptr<Facility> make_opener_facility(bool link_interception);

}  // namespace shell
