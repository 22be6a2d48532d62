// The link opener's script: the `opener` namespace.
(function () {
  'use strict';
  if (!window.__HOST_BRIDGE__) return;
  const bridge = window.__HOST_BRIDGE__;
  const invoke = bridge.core.invoke;
  function target(key, value, openWith) {
    const args = {};
    args[key] = String(value);
    if (openWith !== undefined) args.with = String(openWith);
    return args;
  }
  bridge.opener = {
    openUrl: function (url, openWith) { return invoke('plugin:opener|open_url', target('url', url, openWith)); },
    openPath: function (path, openWith) { return invoke('plugin:opener|open_path', target('path', path, openWith)); },
    revealItemInDir: function (path) { return invoke('plugin:opener|reveal_item_in_dir', { path: String(path) }); },
  };
})();
