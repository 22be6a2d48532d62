#pragma once
// The page bridge's transport: the script message handler through which the
// core page script sends its calls, and the delivery of the replies.

namespace shell {

class App;
class Webview;

// Registers the bridge's message handler on the web view's user content
// manager (before its first page loads). Main thread.
void install_bridge(App& app, Webview& webview);

}  // namespace shell
