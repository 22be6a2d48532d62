// The core bridge script: creates the page's __HOST_BRIDGE__. Everything it
// needs is taken at document start, before any page script runs, and kept in
// this closure: the run's key, the message channel and the JSON functions. A
// page script can neither read the key nor catch it on the way by replacing
// those globals. The build fills in the names between at signs and puts the
// core's namespaces (core_namespaces.js) in at the include mark.
(function () {
  'use strict';
  if (window.__HOST_BRIDGE__) return;
  const KEY = '@BRIDGE_KEY_PLACEHOLDER@';
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers['@BRIDGE_MESSAGE_HANDLER@'];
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
/*@include core_namespaces.js@*/
  bridge.mocks.mockIPC = function (fn) {
    if (typeof fn !== 'function') throw new TypeError('mockIPC takes a function (cmd, args) that answers a call');
    mock = fn;
  };
  bridge.mocks.clearMocks = function () { mock = null; };
  Object.freeze(bridge.core);
  Object.defineProperty(window, '__HOST_BRIDGE__', { value: bridge, enumerable: false });
})();
