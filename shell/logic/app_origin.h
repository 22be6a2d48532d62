#pragma once
// The application's own origin and how its requests are answered. Plain C++:
// the scheme handler in the shell feeds WebKit's requests through it.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "config/assets/asset_table.h"
#include "config/settings/context.h"

namespace shell {

// WebKitGTK cannot serve http(s) from inside the program, so the pages of the
// application live on a scheme of its own. Pages on it are a secure context.
inline constexpr std::string_view APP_SCHEME = "tessarine";
inline constexpr std::string_view APP_ORIGIN = "tessarine://localhost";

// The address of a page of the application: "index.html" becomes
// "tessarine://localhost/index.html".
std::string app_page_url(std::string_view page_path);

// True for a URL on APP_ORIGIN (the origin itself, or a path below it).
bool is_app_origin_url(std::string_view url);

// What becomes of a navigation of a window's top frame to `url`: the top frame
// never leaves APP_ORIGIN. Addresses that the system's own programs handle
// (web, mail and telephone links) are handed to the link opener instead; the
// rest is dropped.
enum class TopFrameNavigation { Follow, OpenOutside, Drop };
TopFrameNavigation top_frame_navigation(std::string_view url);

// WebKit's content rules (a JSON rule list) that refuse every document
// load of a top frame but those on APP_ORIGIN. WebKit applies them before a
// request is sent, to each redirect as well, and fails the refused load; it
// does not apply them to "about:" documents, which no request makes.
std::string top_frame_content_rules();

// True for an "about:" address that makes an empty document in place, with
// no request or response that could be judged: every one but
// "about:srcdoc". That one is a frame's document made from its srcdoc
// attribute, and a navigation cannot be told to be a subframe's before it
// commits; a top frame sent there is brought back only once it has.
bool is_blank_document_url(std::string_view url);

// The script policy that every HTML page of the application is served with.
// Scripts from addresses run as they would without a policy, and inline
// scripts where the page carries them itself, each named by its digest. A
// "javascript:" address is inline script that the page does not carry, so
// it never runs: not in the page, nor in a frame that takes its policy from
// the page, whatever navigates there (a script, a link, a form, an address
// dropped on the window). `html` is the page as served.
std::string page_script_policy(std::span<const std::uint8_t> html);

// The address a window definition's `url` loads.
std::string window_start_url(const config::WindowUrl& url);

// The answer to one request on the application's scheme. A request for another
// host is answered 404; everything on APP_ORIGIN goes to the asset table's
// serving rule with its path and query. The response always names its
// Content-Type among `headers`, since WebKit does not show the response's own
// content type in the page's `Response.headers`. An HTML page carries
// page_script_policy as a Content-Security-Policy of its own, beside any
// policy the security settings give.
config::AssetResponse answer_app_request(const config::AssetTable& table,
                                         const config::SecuritySettings& security,
                                         std::string_view uri);

}  // namespace shell
