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

class Webview;
// Opens `url` with the system's default handler on behalf of the page in
// `webview`, as the link opener's open_url would for a clicked link. False
// when the opener is not registered, the capability set does not grant it to
// that page, or its URL scope refuses the URL.
bool open_outside(const App& app, const Webview& webview, const std::string& url);

}  // namespace shell
