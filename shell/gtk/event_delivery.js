// The body of the function through which the host delivers one event to a
// page. WebKit calls it with the arguments handler (the page's number of the
// listening function), event, id (the listener's) and payload (JSON text).
const bridge = window.__HOST_BRIDGE__;
const dispatch = bridge && bridge.event && bridge.event['@EVENT_DISPATCH@'];
if (typeof dispatch === 'function') dispatch(handler, event, id, payload);
