#include "config/settings/bridge_scripts.h"

#include <array>

namespace config {

namespace {

// Placeholder scripts; the transport arrives with the bridge.
constexpr std::string_view kCore = R"JS((function () {
  'use strict';
  if (window.__HOST_BRIDGE__) return;
  const ns = ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray',
              'webview', 'webviewWindow', 'window'];
  const bridge = {};
  for (const n of ns) bridge[n] = {};
  bridge.core.invoke = function () { return Promise.reject('bridge not ready'); };
  Object.defineProperty(window, '__HOST_BRIDGE__', { value: bridge, configurable: false });
})();
)JS";
constexpr std::string_view kDialog = R"JS((function () {
  if (window.__HOST_BRIDGE__) window.__HOST_BRIDGE__.dialog = {};
})();
)JS";
constexpr std::string_view kFs = R"JS((function () {
  if (window.__HOST_BRIDGE__) window.__HOST_BRIDGE__.fs = {};
})();
)JS";
constexpr std::string_view kOpener = R"JS((function () {
  if (window.__HOST_BRIDGE__) window.__HOST_BRIDGE__.opener = {};
})();
)JS";

constexpr std::array<std::string_view, 4> kScripts{kCore, kDialog, kFs, kOpener};

}  // namespace

std::span<const std::string_view> bridge_scripts() { return kScripts; }

}  // namespace config
