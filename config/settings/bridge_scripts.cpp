#include "config/settings/bridge_scripts.h"

#include <algorithm>
#include <array>

#include "config/settings/core_namespaces.h"

namespace config {

namespace {

// The core script creates the page's bridge. Everything it needs is taken at
// document start, before any page script runs, and kept in this closure: the
// run's key, the message channel and the JSON functions. A page script can
// neither read the key nor catch it on the way by replacing those globals.
constexpr std::string_view kCoreHead = R"JS((function () {
  'use strict';
  if (window.__HOST_BRIDGE__) return;
  const KEY = '__HOSTAPP_BRIDGE_KEY__';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.hostBridge;
  const post = channel ? channel.postMessage.bind(channel) : null;
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const fromCharCode = String.fromCharCode;
  const encode = window.btoa.bind(window);
  const isView = ArrayBuffer.isView;
  const pending = new Map();
  let lastId = 0;

  function base64(bytes) {
    let text = '';
    for (let i = 0; i < bytes.length; i += 0x8000)
      text += fromCharCode.apply(null, bytes.subarray(i, i + 0x8000));
    return encode(text);
  }

  function settle(callback, error) {
    pending.delete(callback);
    pending.delete(error);
  }

  function send(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!post) {
        reject('the host bridge is not available');
        return;
      }
      const callback = ++lastId;
      const error = ++lastId;
      pending.set(callback, resolve);
      pending.set(error, reject);
      const message = Object.create(null);
      message.key = KEY;
      message.cmd = String(cmd);
      message.callback = callback;
      message.error = error;
      let text;
      try {
        if (args instanceof ArrayBuffer) message.bytes = base64(new Uint8Array(args));
        else if (isView(args)) message.bytes = base64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength));
        else message.payload = args === undefined ? {} : args;
        text = stringify(message);
      } catch (e) {
        settle(callback, error);
        reject(String(e && e.message || e));
        return;
      }
      post(text).then(function (answer) {
        let reply = null;
        try { reply = typeof answer === 'string' ? parse(answer) : null; } catch (e) { reply = null; }
        const fn = reply && pending.get(reply.id);
        settle(callback, error);
        if (fn && (reply.id === callback || reply.id === error)) fn(reply.value);
        else reject('the host sent no answer');
      }, function (e) {
        settle(callback, error);
        reject(String(e && e.message || e));
      });
    });
  }

  // With a mock in place (mocks.mockIPC), calls go to it instead of the host,
  // so that a page can run in a plain browser or in its own tests.
  let mock = null;
  function invoke(cmd, args) {
    if (!mock) return send(cmd, args);
    const fn = mock;
    return new Promise(function (resolve) { resolve(fn(String(cmd), args === undefined ? {} : args)); });
  }

  const bridge = {};
  for (const name of ['app', 'core', 'dpi', 'event', 'image', 'menu', 'mocks', 'path', 'tray',
                      'webview', 'webviewWindow', 'window'])
    bridge[name] = {};
  Object.defineProperty(bridge.core, 'invoke', { value: invoke, enumerable: true });
)JS";
// After the namespaces of the core (CORE_NAMESPACES_JS): the mocks and the
// global.
constexpr std::string_view kCoreTail = R"JS(
  bridge.mocks.mockIPC = function (fn) {
    if (typeof fn !== 'function') throw new TypeError('mockIPC takes a function (cmd, args) that answers a call');
    mock = fn;
  };
  bridge.mocks.clearMocks = function () { mock = null; };
  Object.freeze(bridge.core);
  Object.defineProperty(window, '__HOST_BRIDGE__', { value: bridge, enumerable: false });
})();
)JS";

// Static texts joined at compile time into one static text.
template <const std::string_view&... Parts>
struct JoinedText {
  static constexpr auto chars = [] {
    std::array<char, (Parts.size() + ...)> out{};
    std::size_t at = 0;
    ((std::copy(Parts.begin(), Parts.end(), out.begin() + at), at += Parts.size()), ...);
    return out;
  }();
  static constexpr std::string_view text{chars.data(), chars.size()};
};

constexpr std::string_view kCore = JoinedText<kCoreHead, CORE_NAMESPACES_JS, kCoreTail>::text;

// The dialog facility's script: the `dialog` namespace, and the page's
// alert and confirm turned into native dialogs.
constexpr std::string_view kDialog = R"JS((function () {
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
)JS";

constexpr std::string_view kFs = R"JS((function () {
  'use strict';
  if (!window.__HOST_BRIDGE__) return;
  const bridge = window.__HOST_BRIDGE__;
  const invoke = bridge.core.invoke;
  function call(name, path, options) {
    const args = { path: String(path) };
    if (options !== undefined) args.options = options;
    return invoke('plugin:fs|' + name, args);
  }
  bridge.fs = {
    exists: function (path, o) { return call('exists', path, o); },
    mkdir: function (path, o) { return call('mkdir', path, o); },
    readDir: function (path, o) { return call('read_dir', path, o); },
    readFile: function (path, o) {
      return call('read_file', path, o).then(function (bytes) { return new Uint8Array(bytes); });
    },
    readTextFile: function (path, o) { return call('read_text_file', path, o); },
    readTextFileLines: function (path, o) {
      return call('read_text_file_lines', path, o).then(function (rid) {
        return {
          [Symbol.asyncIterator]: function () { return this; },
          next: function () {
            return invoke('plugin:fs|read_text_file_lines_next', { rid: rid }).then(function (line) {
              return line === null ? { value: undefined, done: true } : { value: line, done: false };
            });
          },
        };
      });
    },
  };
})();
)JS";

constexpr std::string_view kOpener = R"JS((function () {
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
)JS";

constexpr std::array<std::string_view, 4> kScripts{kCore, kDialog, kFs, kOpener};

}  // namespace

std::span<const std::string_view> bridge_scripts() { return kScripts; }

}  // namespace config
