// Link interception: opens clicked links outside the web view. The steps and
// their order are fixed; any click that does not pass them all is left to
// the web view.
(function () {
  'use strict';
  if (!window.__HOST_BRIDGE__) return;
  const bridge = window.__HOST_BRIDGE__;
  const invoke = bridge.core.invoke;
  const schemes = ['http:', 'https:', 'mailto:', 'tel:'];
  function text(value) {
    if (typeof value === 'string') return value;
    return value && typeof value.baseVal === 'string' ? value.baseVal : '';
  }
  window.addEventListener('click', function (event) {
    // 1. Only an unhandled primary click without Meta or Alt.
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return;
    // 2. The first anchor on the composed path, with an href.
    const path = event.composedPath();
    let anchor = null;
    for (let i = 0; i < path.length; i++) {
      const node = path[i];
      if (node && typeof node.tagName === 'string' && node.tagName.toUpperCase() === 'A') {
        anchor = node;
        break;
      }
    }
    if (!anchor || !anchor.hasAttribute('href')) return;
    const href = text(anchor.href);
    if (!href) return;
    // 3. A new-window target, or Ctrl or Shift held.
    if (!(text(anchor.target) === '_blank' || event.ctrlKey || event.shiftKey)) return;
    // 4. An absolute URL of one of the four schemes.
    let url;
    try { url = new URL(href); } catch (e) { return; }
    if (schemes.indexOf(url.protocol) < 0) return;
    // 5. Take the click and hand the URL over without waiting.
    event.preventDefault();
    invoke('plugin:opener|open_url', { url: url.href }).catch(function () {});
  });
})();
