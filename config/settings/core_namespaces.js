// The page side of the host's core: the namespaces of the core bridge script
// (app, dpi, event, image, menu, path, tray, webview, webviewWindow, window)
// as thin wrappers over the bridge's invoke, with the command keys and the
// argument names of the core modules.
//
// A fragment of the core script (core.js), which the build joins in, so that
// the core stays one static text. It runs inside the core script's closure
// and takes two names from there: `bridge` (the object that becomes
// __HOST_BRIDGE__, with its namespace objects) and `invoke` (the function
// behind core.invoke).
//
// Argument names the host reads, by command (all keys camelCase):
//   window and webview queries: label (optional: the calling window)
//   window monitor_from_point: x, y (physical pixels)
//   event listen: event, target, handler; unlisten: event, eventId;
//     emit: event, payload; emit_to: target, event, payload
//   app register_listener: event, handler; remove_listener: event, id
//   path resolve_directory: directory ("$HOME" ...), path (optional, inside it);
//     resolve and join: paths; the others: path (basename also ext)
//   image new: rgba, width, height; from_bytes: bytes (or the buffer itself);
//     from_path: path; rgba and size: rid
//   resources close: rid
//   menu new: kind, options; append and prepend: rid, items; insert: rid,
//     items, position; remove: rid, item; remove_at: rid, position; items: rid;
//     get: rid, id; popup: rid, label, at; set_as_app_menu: rid;
//     set_as_window_menu: rid, label; text, is_enabled, is_checked: rid;
//     set_text: rid, text; set_enabled: rid, enabled; set_checked: rid,
//     checked; set_accelerator: rid, accelerator; set_icon: rid, icon
//   tray new: options {id, icon, menu, tooltip, title, tempDirPath};
//     get_by_id and remove_by_id: id; set_icon: rid, icon; set_menu: rid, menu;
//     set_tooltip: rid, tooltip; set_title: rid, title; set_visible: rid,
//     visible; set_temp_dir_path: rid, path; set_icon_as_template: rid,
//     asTemplate; set_show_menu_on_left_click: rid, onLeft
  (function (bridge, invoke) {
    function call(module, command, args) { return invoke('plugin:' + module + '|' + command, args || {}); }

    // ---- dpi
    function LogicalSize(width, height) { this.type = 'Logical'; this.width = width; this.height = height; }
    LogicalSize.prototype.toPhysical = function (scale) { return new PhysicalSize(Math.round(this.width * scale), Math.round(this.height * scale)); };
    function PhysicalSize(width, height) { this.type = 'Physical'; this.width = width; this.height = height; }
    PhysicalSize.prototype.toLogical = function (scale) { return new LogicalSize(this.width / scale, this.height / scale); };
    function LogicalPosition(x, y) { this.type = 'Logical'; this.x = x; this.y = y; }
    LogicalPosition.prototype.toPhysical = function (scale) { return new PhysicalPosition(Math.round(this.x * scale), Math.round(this.y * scale)); };
    function PhysicalPosition(x, y) { this.type = 'Physical'; this.x = x; this.y = y; }
    PhysicalPosition.prototype.toLogical = function (scale) { return new LogicalPosition(this.x / scale, this.y / scale); };
    Object.assign(bridge.dpi, { LogicalSize: LogicalSize, PhysicalSize: PhysicalSize,
                                LogicalPosition: LogicalPosition, PhysicalPosition: PhysicalPosition });
    const size = function (s) { return new PhysicalSize(s.width, s.height); };
    const position = function (p) { return new PhysicalPosition(p.x, p.y); };
    function monitor(m) {
      if (!m) return null;
      return { name: m.name, scaleFactor: m.scaleFactor, position: position(m.position), size: size(m.size),
               workArea: { position: position(m.workArea.position), size: size(m.workArea.size) } };
    }

    // ---- event
    const handlers = new Map();
    let lastHandler = 0;
    function listen(event, handler, options) {
      if (typeof handler !== 'function') return Promise.reject('the event handler must be a function');
      const id = ++lastHandler;
      handlers.set(id, handler);
      const args = { event: event, handler: id };
      if (options && options.target !== undefined) args.target = options.target;
      return call('event', 'listen', args).then(function (eventId) {
        return function unlisten() {
          if (!handlers.delete(id)) return Promise.resolve();
          return call('event', 'unlisten', { event: event, eventId: eventId });
        };
      }, function (e) { handlers.delete(id); throw e; });
    }
    function once(event, handler, options) {
      let unlisten = null, done = false;
      return listen(event, function (message) {
        if (done) return;
        done = true;
        if (unlisten) unlisten();
        handler(message);
      }, options).then(function (u) { unlisten = u; if (done) u(); return u; });
    }
    Object.assign(bridge.event, {
      listen: listen,
      once: once,
      emit: function (event, payload) { return call('event', 'emit', { event: event, payload: payload }); },
      emitTo: function (target, event, payload) { return call('event', 'emit_to', { target: target, event: event, payload: payload }); },
      // The host calls this to deliver an event to the handler with that
      // number; the payload comes as its JSON text.
      '@EVENT_DISPATCH@': function (handler, event, id, payload) {
        const fn = handlers.get(handler);
        if (fn) fn({ event: event, id: id, payload: parse(payload) });
      },
    });

    // ---- app
    Object.assign(bridge.app, {
      getVersion: function () { return call('app', 'version'); },
      getName: function () { return call('app', 'name'); },
      getIdentifier: function () { return call('app', 'identifier'); },
      getHostappVersion: function () { return call('app', 'hostapp_version'); },
      getBundleType: function () { return call('app', 'bundle_type'); },
      onEvent: function (event, handler) {
        if (typeof handler !== 'function') return Promise.reject('the event handler must be a function');
        const id = ++lastHandler;
        handlers.set(id, handler);
        return call('app', 'register_listener', { event: event, handler: id }).then(function (listenerId) {
          return function () {
            if (!handlers.delete(id)) return Promise.resolve();
            return call('app', 'remove_listener', { event: event, id: listenerId });
          };
        }, function (e) { handlers.delete(id); throw e; });
      },
    });

    // ---- resources
    function Resource(rid) { this.rid = rid; }
    Resource.prototype.close = function () { return call('resources', 'close', { rid: this.rid }); };
    bridge.core.Resource = Resource;

    // ---- window, webview, webviewWindow
    const WINDOW_QUERIES = {
      scaleFactor: 'scale_factor', title: 'title', theme: 'theme',
      isFullscreen: 'is_fullscreen', isMinimized: 'is_minimized', isMaximized: 'is_maximized',
      isFocused: 'is_focused', isDecorated: 'is_decorated', isResizable: 'is_resizable',
      isMaximizable: 'is_maximizable', isMinimizable: 'is_minimizable', isClosable: 'is_closable',
      isVisible: 'is_visible', isEnabled: 'is_enabled', isAlwaysOnTop: 'is_always_on_top',
      internalToggleMaximize: 'internal_toggle_maximize',
    };
    function Window(label) { this.label = label; }
    Object.keys(WINDOW_QUERIES).forEach(function (name) {
      Window.prototype[name] = function () { return call('window', WINDOW_QUERIES[name], { label: this.label }); };
    });
    Window.prototype.innerPosition = function () { return call('window', 'inner_position', { label: this.label }).then(position); };
    Window.prototype.outerPosition = function () { return call('window', 'outer_position', { label: this.label }).then(position); };
    Window.prototype.innerSize = function () { return call('window', 'inner_size', { label: this.label }).then(size); };
    Window.prototype.outerSize = function () { return call('window', 'outer_size', { label: this.label }).then(size); };
    Window.prototype.listen = function (event, handler) { return listen(event, handler, { target: { kind: 'Window', label: this.label } }); };
    Window.prototype.emitTo = function (target, event, payload) { return bridge.event.emitTo(target, event, payload); };

    function Webview(label, windowLabel) { this.label = label; this.windowLabel = windowLabel; }
    Webview.prototype.position = function () { return call('webview', 'webview_position', { label: this.label }).then(position); };
    Webview.prototype.size = function () { return call('webview', 'webview_size', { label: this.label }).then(size); };
    Webview.prototype.internalToggleDevtools = function () { return call('webview', 'internal_toggle_devtools', { label: this.label }); };
    Webview.prototype.listen = function (event, handler) { return listen(event, handler, { target: { kind: 'Webview', label: this.label } }); };

    function WebviewWindow(label) { Window.call(this, label); this.windowLabel = label; }
    WebviewWindow.prototype = Object.create(Window.prototype);
    ['position', 'size', 'internalToggleDevtools'].forEach(function (name) { WebviewWindow.prototype[name] = Webview.prototype[name]; });
    WebviewWindow.prototype.listen = function (event, handler) { return listen(event, handler, { target: { kind: 'WebviewWindow', label: this.label } }); };

    // A static script cannot know its page's labels: the current window and
    // web view carry the label null, for which the host answers with the
    // calling window and web view.
    const currentLabel = function () { return null; };
    Object.assign(bridge.window, {
      Window: Window,
      getCurrentWindow: function () { return new Window(currentLabel()); },
      getAllWindows: function () {
        return call('window', 'get_all_windows').then(function (labels) { return labels.map(function (l) { return new Window(l); }); });
      },
      currentMonitor: function () { return call('window', 'current_monitor').then(monitor); },
      primaryMonitor: function () { return call('window', 'primary_monitor').then(monitor); },
      availableMonitors: function () { return call('window', 'available_monitors').then(function (list) { return list.map(monitor); }); },
      monitorFromPoint: function (x, y) { return call('window', 'monitor_from_point', { x: x, y: y }).then(monitor); },
      cursorPosition: function () { return call('window', 'cursor_position').then(position); },
    });
    Object.assign(bridge.webview, {
      Webview: Webview,
      getCurrentWebview: function () { return new Webview(currentLabel(), currentLabel()); },
      getAllWebviews: function () {
        return call('webview', 'get_all_webviews').then(function (list) {
          return list.map(function (w) { return new Webview(w.label, w.windowLabel); });
        });
      },
    });
    Object.assign(bridge.webviewWindow, {
      WebviewWindow: WebviewWindow,
      getCurrentWebviewWindow: function () { return new WebviewWindow(currentLabel()); },
    });

    // ---- path
    const DIRECTORIES = {
      appCacheDir: '$APPCACHE', appConfigDir: '$APPCONFIG', appDataDir: '$APPDATA', appLocalDataDir: '$APPLOCALDATA',
      appLogDir: '$APPLOG', audioDir: '$AUDIO', cacheDir: '$CACHE', configDir: '$CONFIG', dataDir: '$DATA',
      desktopDir: '$DESKTOP', documentDir: '$DOCUMENT', downloadDir: '$DOWNLOAD', executableDir: '$EXE',
      fontDir: '$FONT', homeDir: '$HOME', localDataDir: '$LOCALDATA', logDir: '$LOG', pictureDir: '$PICTURE',
      publicDir: '$PUBLIC', resourceDir: '$RESOURCE', runtimeDir: '$RUNTIME', tempDir: '$TEMP',
      templateDir: '$TEMPLATE', videoDir: '$VIDEO',
    };
    Object.keys(DIRECTORIES).forEach(function (name) {
      bridge.path[name] = function () { return call('path', 'resolve_directory', { directory: DIRECTORIES[name] }); };
    });
    Object.assign(bridge.path, {
      sep: '/',
      delimiter: ':',
      resolveResource: function (path) { return call('path', 'resolve_directory', { directory: '$RESOURCE', path: path }); },
      resolve: function () { return call('path', 'resolve', { paths: Array.prototype.slice.call(arguments) }); },
      normalize: function (path) { return call('path', 'normalize', { path: path }); },
      join: function () { return call('path', 'join', { paths: Array.prototype.slice.call(arguments) }); },
      dirname: function (path) { return call('path', 'dirname', { path: path }); },
      extname: function (path) { return call('path', 'extname', { path: path }); },
      basename: function (path, ext) { return call('path', 'basename', ext === undefined ? { path: path } : { path: path, ext: ext }); },
      isAbsolute: function (path) { return call('path', 'is_absolute', { path: path }); },
    });

    // ---- image
    function bytesOf(data) {
      if (data instanceof ArrayBuffer) return Array.from(new Uint8Array(data));
      if (ArrayBuffer.isView(data)) return Array.from(new Uint8Array(data.buffer, data.byteOffset, data.byteLength));
      return Array.from(data);
    }
    function Image(rid) { Resource.call(this, rid); }
    Image.prototype = Object.create(Resource.prototype);
    Image.new = function (rgba, width, height) {
      return call('image', 'new', { rgba: bytesOf(rgba), width: width, height: height }).then(function (rid) { return new Image(rid); });
    };
    Image.fromBytes = function (bytes) {
      return call('image', 'from_bytes', { bytes: bytesOf(bytes) }).then(function (rid) { return new Image(rid); });
    };
    Image.fromPath = function (path) {
      return call('image', 'from_path', { path: path }).then(function (rid) { return new Image(rid); });
    };
    Image.prototype.rgba = function () { return call('image', 'rgba', { rid: this.rid }).then(function (b) { return new Uint8Array(b); }); };
    Image.prototype.size = function () { return call('image', 'size', { rid: this.rid }); };
    bridge.image.Image = Image;
    const imageRid = function (icon) { return icon === undefined || icon === null ? null : (typeof icon === 'object' ? icon.rid : icon); };

    // ---- menu
    // Actions of the page's items, by item id; one listener of the menu event
    // calls them.
    const actions = new Map();
    let menuListening = null;
    function watchMenuEvents() {
      if (!menuListening)
        menuListening = listen('hostapp://menu', function (message) {
          const action = actions.get(message.payload);
          if (action) action(message.payload);
        });
      return menuListening;
    }
    function describe(options) {
      if (!options || typeof options !== 'object') return options;
      const out = {};
      Object.keys(options).forEach(function (key) {
        if (key === 'action') return;
        if (key === 'items') out.items = options.items.map(function (item) {
          return item instanceof MenuItemBase ? [item.rid, item.kind] : describe(item);
        });
        else if (key === 'icon') out.icon = imageRid(options.icon);
        else out[key] = options[key];
      });
      return out;
    }
    function rememberActions(options) {
      if (!options || typeof options !== 'object') return;
      if (typeof options.action === 'function' && options.id !== undefined) actions.set(String(options.id), options.action);
      if (Array.isArray(options.items)) options.items.forEach(function (item) { if (!(item instanceof MenuItemBase)) rememberActions(item); });
    }
    function MenuItemBase(rid, id, kind) { Resource.call(this, rid); this.id = id; this.kind = kind; }
    MenuItemBase.prototype = Object.create(Resource.prototype);
    const m = function (command, self, extra) { return call('menu', command, Object.assign({ rid: self.rid, kind: self.kind }, extra || {})); };
    MenuItemBase.prototype.text = function () { return m('text', this); };
    MenuItemBase.prototype.setText = function (text) { return m('set_text', this, { text: text }); };
    MenuItemBase.prototype.isEnabled = function () { return m('is_enabled', this); };
    MenuItemBase.prototype.setEnabled = function (enabled) { return m('set_enabled', this, { enabled: enabled }); };
    MenuItemBase.prototype.setAccelerator = function (accelerator) { return m('set_accelerator', this, { accelerator: accelerator }); };
    MenuItemBase.prototype.isChecked = function () { return m('is_checked', this); };
    MenuItemBase.prototype.setChecked = function (checked) { return m('set_checked', this, { checked: checked }); };
    MenuItemBase.prototype.setIcon = function (icon) { return m('set_icon', this, { icon: imageRid(icon) }); };
    const wrap = function (entry) { return entry ? new MenuItemBase(entry.rid, entry.id, entry.kind) : null; };
    const itemRefs = function (items) { return [].concat(items).map(function (i) { return [i.rid, i.kind]; }); };
    MenuItemBase.prototype.append = function (items) { return m('append', this, { items: itemRefs(items) }); };
    MenuItemBase.prototype.prepend = function (items) { return m('prepend', this, { items: itemRefs(items) }); };
    MenuItemBase.prototype.insert = function (items, position) { return m('insert', this, { items: itemRefs(items), position: position }); };
    MenuItemBase.prototype.remove = function (item) { return m('remove', this, { item: [item.rid, item.kind] }); };
    MenuItemBase.prototype.removeAt = function (position) { return m('remove_at', this, { position: position }).then(wrap); };
    MenuItemBase.prototype.items = function () { return m('items', this).then(function (list) { return list.map(wrap); }); };
    MenuItemBase.prototype.get = function (id) { return m('get', this, { id: id }).then(wrap); };
    MenuItemBase.prototype.popup = function (at, window) {
      const args = {};
      if (at) args.at = { x: at.x, y: at.y };
      if (window) args.label = typeof window === 'string' ? window : window.label;
      return m('popup', this, args);
    };
    MenuItemBase.prototype.setAsAppMenu = function () { return m('set_as_app_menu', this); };
    MenuItemBase.prototype.setAsWindowMenu = function (window) {
      return m('set_as_window_menu', this, window ? { label: typeof window === 'string' ? window : window.label } : {});
    };
    MenuItemBase.prototype.setAsWindowsMenuForNSApp = function () { return m('set_as_windows_menu_for_nsapp', this); };
    MenuItemBase.prototype.setAsHelpMenuForNSApp = function () { return m('set_as_help_menu_for_nsapp', this); };
    function maker(kind) {
      return function (options) {
        rememberActions(options);
        return watchMenuEvents().then(function () {
          return call('menu', 'new', { kind: kind, options: describe(options) || {} });
        }).then(function (made) { return new MenuItemBase(made[0], made[1], kind); });
      };
    }
    bridge.menu.Menu = { new: maker('Menu'), default: function () {
      return call('menu', 'create_default').then(function (made) { return new MenuItemBase(made[0], made[1], 'Menu'); });
    } };
    bridge.menu.Submenu = { new: maker('Submenu') };
    bridge.menu.MenuItem = { new: maker('MenuItem') };
    bridge.menu.CheckMenuItem = { new: maker('Check') };
    bridge.menu.IconMenuItem = { new: maker('Icon') };
    bridge.menu.PredefinedMenuItem = { new: maker('Predefined') };

    // ---- tray
    function TrayIcon(rid, id) { Resource.call(this, rid); this.id = id; }
    TrayIcon.prototype = Object.create(Resource.prototype);
    const t = function (command, self, extra) { return call('tray', command, Object.assign({ rid: self.rid }, extra)); };
    TrayIcon.new = function (options) {
      const o = Object.assign({}, options || {});
      if (o.icon !== undefined) o.icon = imageRid(o.icon);
      if (o.menu !== undefined && o.menu !== null && typeof o.menu === 'object') o.menu = o.menu.rid;
      return call('tray', 'new', { options: o }).then(function (made) { return new TrayIcon(made[0], made[1]); });
    };
    TrayIcon.getById = function (id) {
      return call('tray', 'get_by_id', { id: id }).then(function (rid) { return rid === null ? null : new TrayIcon(rid, id); });
    };
    TrayIcon.removeById = function (id) { return call('tray', 'remove_by_id', { id: id }); };
    TrayIcon.prototype.setIcon = function (icon) { return t('set_icon', this, { icon: imageRid(icon) }); };
    TrayIcon.prototype.setMenu = function (menu) { return t('set_menu', this, { menu: menu ? menu.rid : null }); };
    TrayIcon.prototype.setTooltip = function (tooltip) { return t('set_tooltip', this, { tooltip: tooltip }); };
    TrayIcon.prototype.setTitle = function (title) { return t('set_title', this, { title: title }); };
    TrayIcon.prototype.setVisible = function (visible) { return t('set_visible', this, { visible: visible }); };
    TrayIcon.prototype.setTempDirPath = function (path) { return t('set_temp_dir_path', this, { path: path }); };
    TrayIcon.prototype.setIconAsTemplate = function (asTemplate) { return t('set_icon_as_template', this, { asTemplate: asTemplate }); };
    TrayIcon.prototype.setShowMenuOnLeftClick = function (onLeft) { return t('set_show_menu_on_left_click', this, { onLeft: onLeft }); };
    bridge.tray.TrayIcon = TrayIcon;
  })(bridge, invoke);
