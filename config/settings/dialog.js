// The dialog facility's script: the `dialog` namespace, and the page's
// alert and confirm turned into native dialogs.
(function () {
  'use strict';
  if (!window.__HOST_BRIDGE__) return;
  const bridge = window.__HOST_BRIDGE__;
  const invoke = bridge.core.invoke;

  function options(value) {
    if (typeof value === 'string') return { title: value };
    return value && typeof value === 'object' ? value : {};
  }
  function withMessage(message, value) {
    const o = options(value);
    const args = { message: String(message) };
    for (const key of ['title', 'kind', 'okLabel', 'cancelLabel', 'yesLabel', 'noLabel'])
      if (o[key] !== undefined) args[key] = o[key];
    return args;
  }

  bridge.dialog = {
    message: function (message, o) { return invoke('plugin:dialog|message', withMessage(message, o)); },
    ask: function (message, o) { return invoke('plugin:dialog|ask', withMessage(message, o)); },
    confirm: function (message, o) { return invoke('plugin:dialog|confirm', withMessage(message, o)); },
    open: function (o) { return invoke('plugin:dialog|open', options(o)); },
    save: function (o) { return invoke('plugin:dialog|save', options(o)); },
  };

  // alert returns at once: the native box shows while the page goes on.
  window.alert = function (value) {
    invoke('plugin:dialog|message', { message: String(value) }).catch(function () {});
  };
  window.confirm = function (value) {
    return invoke('plugin:dialog|confirm', { message: String(value) });
  };
})();
