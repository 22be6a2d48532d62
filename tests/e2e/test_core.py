"""The host's core commands through the real bridge: one table of calls per
module with their answers, checked against what the X server and the test
display say, and the errors for bad ids, bad arguments and closed
resources."""

import json
import os
from pathlib import Path

import pytest

import harness

IDENTIFIER = "com.korvane.tessarine"
ICON = harness.SOURCE_DIR / "icons" / "32x32.png"

INVOKE = """
const done = arguments[arguments.length - 1];
window.__HOST_BRIDGE__.core.invoke(arguments[0], arguments[1]).then(
  function (value) { done({ok: true, value: value}); },
  function (error) { done({ok: false, error: error}); });
"""


@pytest.fixture(scope="module")
def app(display):
    """One program under WebDriver for the whole module; ended afterwards."""
    session = harness.Session(display)
    try:
        window = display.wait_for_window()
        harness.wait_until(lambda: session.driver.execute_script(
            "return document.readyState === 'complete' && !!window.__HOST_BRIDGE__"), what="the page")
        yield session, window
    finally:
        session.stop()


def invoke(session, cmd, args=None):
    return session.driver.execute_async_script(INVOKE, cmd, {} if args is None else args)


def ok(session, cmd, args=None):
    answer = invoke(session, cmd, args)
    assert answer["ok"], f"{cmd} {args}: {answer['error']}"
    return answer["value"]


def error(session, cmd, args=None):
    answer = invoke(session, cmd, args)
    assert not answer["ok"], f"{cmd} {args} answered {answer['value']!r}"
    assert isinstance(answer["error"], str)
    return answer["error"]


def run(session, script):
    """Runs an async function body in the page; its value comes back."""
    return session.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "(async function () {" + script + "})().then(done, function (e) { done({thrown: String(e)}); });")


def test_app_answers_from_the_compiled_context(app):
    session, _ = app
    table = {
        "plugin:app|version": "1.0.0",
        "plugin:app|name": "Tessarine",
        "plugin:app|identifier": IDENTIFIER,
        "plugin:app|hostapp_version": "1.0.0",
        "plugin:app|bundle_type": None,
    }
    for cmd, expected in table.items():
        assert ok(session, cmd) == expected, cmd
    assert run(session, "return await __HOST_BRIDGE__.app.getName();") == "Tessarine"


def test_window_queries_match_the_window(app, display):
    session, window = app
    x, y, width, height = display.geometry(window)
    bar = height - 910  # the application menu above the web view
    table = {
        "get_all_windows": ["main"],
        "title": "Tessarine",
        "scale_factor": 1,
        "inner_size": {"width": 1200, "height": 910},
        "outer_size": {"width": width, "height": height},
        "outer_position": {"x": x, "y": y},
        "inner_position": {"x": x, "y": y + bar},
        "is_fullscreen": False,
        "is_minimized": False,
        "is_maximized": False,
        "is_decorated": True,
        "is_resizable": True,
        "is_maximizable": True,
        "is_minimizable": True,
        "is_closable": True,
        "is_visible": True,
        "is_enabled": True,
        "is_always_on_top": False,
        "theme": "light",
        "internal_toggle_maximize": None,
    }
    for name, expected in table.items():
        assert ok(session, "plugin:window|" + name) == expected, name
        if name != "get_all_windows":
            assert ok(session, "plugin:window|" + name, {"label": "main"}) == expected, name
    assert isinstance(ok(session, "plugin:window|is_focused"), bool)

    screen = {"name": None, "position": {"x": 0, "y": 0}, "size": {"width": 1280, "height": 1024},
              "scaleFactor": 1}
    primary = ok(session, "plugin:window|primary_monitor")
    assert {k: primary[k] for k in ("position", "size", "scaleFactor")} == \
        {k: screen[k] for k in ("position", "size", "scaleFactor")}
    assert ok(session, "plugin:window|current_monitor") == primary
    assert ok(session, "plugin:window|available_monitors") == [primary]
    assert ok(session, "plugin:window|monitor_from_point", {"x": 10, "y": 1000}) == primary
    assert ok(session, "plugin:window|monitor_from_point", {"x": 5000, "y": 5000}) is None

    display.xdotool("mousemove", 321, 234)
    assert ok(session, "plugin:window|cursor_position") == {"x": 321, "y": 234}

    assert run(session, "const s = await __HOST_BRIDGE__.window.getCurrentWindow().innerSize();"
                        "return [s.type, s.width, s.height, s.toLogical(2).width];") == ["Physical", 1200, 910, 600]


def test_window_errors(app):
    session, _ = app
    assert error(session, "plugin:window|title", {"label": "nope"}) == 'window "nope" not found'
    assert error(session, "plugin:window|title", {"label": 7}) == \
        "invalid args `label` for command `title`: expected a string, got the number 7"
    assert "missing required key x" in error(session, "plugin:window|monitor_from_point", {"y": 1})
    # Commands outside the compiled set never reach the module.
    assert error(session, "plugin:window|set_title", {"title": "x"}) == \
        "Command plugin:window|set_title not allowed by ACL"


def test_webview_queries(app, display):
    session, window = app
    _, _, _, height = display.geometry(window)
    assert ok(session, "plugin:webview|get_all_webviews") == [{"label": "main", "windowLabel": "main"}]
    assert ok(session, "plugin:webview|webview_size") == {"width": 1200, "height": 910}
    assert ok(session, "plugin:webview|webview_position") == {"x": 0, "y": height - 910}
    assert error(session, "plugin:webview|webview_size", {"label": "other"}) == 'webview "other" not found'
    assert error(session, "plugin:webview|internal_toggle_devtools") == \
        'the developer tools are turned off for webview "main"'


def test_path_computation_and_base_folders(app, display):
    session, _ = app
    env = display.env
    table = [
        ("resolve_directory", {"directory": "$HOME"}, env["HOME"]),
        ("resolve_directory", {"directory": "$APPDATA"}, f"{env['XDG_DATA_HOME']}/{IDENTIFIER}"),
        ("resolve_directory", {"directory": "$APPCONFIG", "path": "a/b"}, f"{env['XDG_CONFIG_HOME']}/{IDENTIFIER}/a/b"),
        ("resolve_directory", {"directory": "$APPCACHE"}, f"{env['XDG_CACHE_HOME']}/{IDENTIFIER}"),
        ("resolve_directory", {"directory": "$APPLOG"}, f"{env['XDG_STATE_HOME']}/{IDENTIFIER}"),
        ("resolve_directory", {"directory": "$RUNTIME"}, env["XDG_RUNTIME_DIR"]),
        ("resolve_directory", {"directory": "$RESOURCE"}, os.path.dirname(os.path.realpath(harness.PROGRAM))),
        ("resolve", {"paths": ["/a", "b", "../c"]}, "/a/c"),
        ("normalize", {"path": "a//b/./c/.."}, "a/b"),
        ("join", {"paths": ["a", "", "b/"]}, "a/b/"),
        ("dirname", {"path": "/a/b/c.png"}, "/a/b"),
        ("basename", {"path": "/a/b/c.png", "ext": ".png"}, "c"),
        ("extname", {"path": "archive.tar.gz"}, ".gz"),
        ("is_absolute", {"path": "relative/x"}, False),
    ]
    for name, args, expected in table:
        assert ok(session, "plugin:path|" + name, args) == expected, (name, args)
    # The home folder under the test's own environment, through the wrapper.
    assert run(session, "return await __HOST_BRIDGE__.path.homeDir();") == env["HOME"]
    # Pure computation: nothing is created.
    assert not Path(env["XDG_DATA_HOME"], IDENTIFIER).exists()

    assert "leads outside $HOME" in error(session, "plugin:path|resolve_directory",
                                          {"directory": "$HOME", "path": "../../etc"})
    assert 'unknown base directory "$home"' in error(session, "plugin:path|resolve_directory", {"directory": "$home"})
    assert "the folder of $DOWNLOAD is not set up for this user" == \
        error(session, "plugin:path|resolve_directory", {"directory": "$DOWNLOAD"})
    assert error(session, "plugin:path|join", {"paths": [1]}) == \
        "invalid args `paths` for command `join`: expected an array of strings, found the number 1"


def test_events_between_the_page_and_the_host(app):
    session, _ = app
    got = run(session, """
        const bridge = __HOST_BRIDGE__;
        const seen = [];
        const stop = await bridge.event.listen('greeting', m => seen.push(['any', m.event, m.payload]));
        await bridge.event.listen('greeting', m => seen.push(['window', m.payload]),
                                  {target: {kind: 'Window', label: 'main'}});
        await bridge.event.emit('greeting', {n: 1});
        await bridge.event.emitTo('main', 'greeting', 'to main');
        await bridge.event.emitTo({kind: 'Window', label: 'elsewhere'}, 'greeting', 'lost');
        await new Promise(r => setTimeout(r, 300));
        await stop();
        await bridge.event.emit('greeting', 'after stop');
        await new Promise(r => setTimeout(r, 300));
        return seen;""")
    assert got == [["any", "greeting", {"n": 1}], ["window", {"n": 1}],
                   ["any", "greeting", "to main"], ["window", "to main"],
                   ["window", "after stop"]]


def test_event_payloads_of_every_json_kind_arrive_unchanged(app):
    # The host hands each payload to the page as data, not as source text:
    # line and paragraph separators, quotes and script-like text stay as sent.
    session, _ = app
    payloads = [None, True, 0, -1.5, "", "é \u2028\u2029 \"'</script>", [1, [None, "x"]], {"a": {"b": []}},
                "\U0001f600"]
    got = run(session, """
        const payloads = %s;
        const seen = [];
        const stop = await __HOST_BRIDGE__.event.listen('kinds', m => seen.push(m.payload));
        for (const p of payloads) await __HOST_BRIDGE__.event.emit('kinds', p);
        for (let i = 0; i < 50 && seen.length < payloads.length; i++) await new Promise(r => setTimeout(r, 20));
        await stop();
        return seen;""" % json.dumps(payloads))
    assert got == payloads


def test_a_reloaded_page_loses_its_listeners(app):
    session, _ = app
    event_id = ok(session, "plugin:event|listen", {"event": "left-behind", "handler": 999})
    session.driver.refresh()
    harness.wait_until(lambda: session.driver.execute_script(
        "return document.readyState === 'complete' && !!window.__HOST_BRIDGE__"), what="the reloaded page")
    assert error(session, "plugin:event|unlisten", {"event": "left-behind", "eventId": event_id}) == \
        f'no listener with id {event_id} for event "left-behind"'


def test_event_errors(app):
    session, _ = app
    assert "Event name must include only" in error(session, "plugin:event|emit", {"event": "a b"})
    assert "missing required key handler" in error(session, "plugin:event|listen", {"event": "e"})
    assert 'no listener with id 4242 for event "e"' == \
        error(session, "plugin:event|unlisten", {"event": "e", "eventId": 4242})
    assert "needs a non-empty `label`" in error(session, "plugin:event|emit_to",
                                                {"event": "e", "target": {"kind": "Webview"}})


def test_images_and_their_resources(app):
    session, _ = app
    rid = ok(session, "plugin:image|from_path", {"path": str(ICON)})
    assert ok(session, "plugin:image|size", {"rid": rid}) == {"width": 32, "height": 32}
    pixels = ok(session, "plugin:image|rgba", {"rid": rid})
    assert len(pixels) == 32 * 32 * 4 and pixels[3] == 0

    made = run(session, """
        const I = __HOST_BRIDGE__.image.Image;
        const image = await I.new(new Uint8Array([255, 0, 0, 255]), 1, 1);
        return [await image.size(), Array.from(await image.rgba()), image.rid];""")
    assert made[0] == {"width": 1, "height": 1} and made[1] == [255, 0, 0, 255]

    from_bytes = ok(session, "plugin:image|from_bytes", {"bytes": list(ICON.read_bytes())})
    assert ok(session, "plugin:image|size", {"rid": from_bytes}) == {"width": 32, "height": 32}

    assert ok(session, "plugin:resources|close", {"rid": rid}) is None
    gone = f"resource id {rid} not found: it was closed or never created"
    assert error(session, "plugin:image|size", {"rid": rid}) == gone
    assert error(session, "plugin:resources|close", {"rid": rid}) == gone
    assert error(session, "plugin:image|from_path", {"path": "icons/32x32.png"}).endswith(
        'expected an absolute path, got "icons/32x32.png"')
    assert error(session, "plugin:image|from_bytes", {"bytes": [60, 115, 118, 103]}) == \
        "unsupported image format: expected PNG, JPEG or ICO data"
    assert "12 bytes for 2 x 2 pixels, which need 16" in error(
        session, "plugin:image|new", {"rgba": [0] * 12, "width": 2, "height": 2})
    menu = ok(session, "plugin:menu|new", {"kind": "Menu"})[0]
    assert error(session, "plugin:image|rgba", {"rid": menu}) == f"resource {menu} is a menu, not an image"


def test_a_page_menu_in_the_window_sends_its_events_to_the_page(app, display):
    session, window = app
    made = run(session, """
        const M = __HOST_BRIDGE__.menu;
        window.chosen = [];
        const hello = await M.MenuItem.new({id: 'hello', text: 'Hello', action: id => window.chosen.push(id)});
        const check = await M.CheckMenuItem.new({id: 'wrap', text: 'Wrap', checked: false});
        const sub = await M.Submenu.new({text: '&Prova', items: [hello, check]});
        const bar = await M.Menu.new({items: [sub]});
        await bar.setAsWindowMenu();
        window.coreMenu = {bar: bar, check: check, sub: sub};
        return [(await bar.items()).map(i => i.kind), await sub.text()];""")
    assert made == [["Submenu"], "&Prova"]
    # The page's bar takes the place of any application menu, above the web
    # view, which keeps its size.
    harness.wait_until(lambda: ok(session, "plugin:webview|webview_position")["y"] > 0, what="the bar")
    harness.wait_until(lambda: display.geometry(window)[3] == 910 + ok(session, "plugin:webview|webview_position")["y"],
                       what="the window to grow by the bar")
    assert ok(session, "plugin:window|inner_size") == {"width": 1200, "height": 910}

    display.key("alt+p", window=window)
    display.key("Return", window=window)
    harness.wait_until(lambda: session.driver.execute_script("return window.chosen.length") > 0,
                       what="the menu event")
    assert session.driver.execute_script("return window.chosen") == ["hello"]
    display.screenshot("core-page-menu")

    # A checked item changes its state when chosen.
    display.key("alt+p", window=window)
    display.key("Down", "Return", window=window)
    harness.wait_until(lambda: run(session, "return await window.coreMenu.check.isChecked();") is True,
                       what="the check item to be checked")


def test_the_default_menu_as_the_application_menu(app):
    session, _ = app
    got = run(session, """
        const M = __HOST_BRIDGE__.menu;
        const first = await M.Menu.default();
        const second = await M.Menu.default();
        const before = await first.setAsAppMenu();
        const replaced = await second.setAsAppMenu();
        const texts = [];
        for (const item of await second.items()) texts.push(await item.text());
        return [before, replaced[0] === first.rid, texts];""")
    assert got == [None, True, ["File", "Edit", "View", "Window", "Help"]]
    assert ok(session, "plugin:window|inner_size") == {"width": 1200, "height": 910}


def test_menu_errors(app):
    session, _ = app
    item = ok(session, "plugin:menu|new", {"kind": "MenuItem", "options": {"text": "x"}})[0]
    assert error(session, "plugin:menu|set_as_help_menu_for_nsapp", {"rid": item}) == \
        "menu command set_as_help_menu_for_nsapp is not supported on this platform"
    assert error(session, "plugin:menu|set_as_windows_menu_for_nsapp", {"rid": item}) == \
        "menu command set_as_windows_menu_for_nsapp is not supported on this platform"
    assert "is a menu item, not a menu or a submenu" in error(session, "plugin:menu|items", {"rid": item})
    assert "a menu item cannot be checked" in error(session, "plugin:menu|is_checked", {"rid": item})
    assert 'invalid accelerator "Ctrl+"' in error(session, "plugin:menu|set_accelerator",
                                                  {"rid": item, "accelerator": "Ctrl+"})
    assert "not found: it was closed or never created" in error(session, "plugin:menu|text", {"rid": 987654})
    assert "a menu bar is made from a Menu" in error(session, "plugin:menu|set_as_app_menu", {"rid": item})


# A call is answered in milliseconds, while a tree sharing one submenu on each
# of 31 levels would cost a walk over 2^31 paths (many seconds): the bound
# tells the two apart even on a slow or sanitized build.
PROMPT_MS = 3000


def test_a_menu_tree_that_shares_its_submenus_is_refused_at_once(app):
    session, _ = app
    got = run(session, """
        const invoke = __HOST_BRIDGE__.core.invoke;
        async function timed(cmd, args) {
          const start = performance.now();
          let answer;
          try { answer = {value: await invoke(cmd, args)}; } catch (e) { answer = {error: String(e)}; }
          answer.ms = performance.now() - start;
          return answer;
        }
        const leaf = (await invoke('plugin:menu|new', {kind: 'Submenu', options: {text: 'level 0'}}))[0];
        let last = leaf;
        const levels = [];
        for (let level = 1; level <= 31; ++level) {
          const made = await timed('plugin:menu|new', {kind: 'Submenu', options: {text: 'level ' + level, items: [last, last]}});
          if (made.value) last = made.value[0];
          levels.push(made);
        }
        const bar = (await invoke('plugin:menu|new', {kind: 'Menu'}))[0];
        const append = await timed('plugin:menu|append', {rid: bar, items: [last]});
        const next = await timed('plugin:app|version', {});
        return {leaf, levels, append, next, shown: (await invoke('plugin:menu|items', {rid: bar})).map(i => i.rid)};""")
    late = [(i + 1, level["ms"]) for i, level in enumerate(got["levels"]) if level["ms"] > PROMPT_MS]
    assert late == [], "levels answered late"
    assert got["append"]["ms"] < PROMPT_MS and got["next"]["ms"] < PROMPT_MS, (got["append"], got["next"])
    # Each level would hold the one before twice: refused, naming it.
    refused = (f"invalid args `options` for command `new`: submenu {got['leaf']} is already in a menu: "
               "remove it from there first")
    assert [level.get("error") for level in got["levels"]] == [refused] * 31
    assert "error" not in got["append"] and got["next"]["value"] == "1.0.0"
    assert got["shown"] == [got["leaf"]]


def test_a_popup_menu_opens_where_asked_and_reports_the_choice(app, display):
    session, window = app
    run(session, """
        const M = __HOST_BRIDGE__.menu;
        window.popupChosen = [];
        const pick = id => window.popupChosen.push(id);
        const menu = await M.Menu.new({items: [{id: 'p1', text: 'Uno', action: pick}, {id: 'p2', text: 'Due', action: pick}]});
        await menu.popup({x: 50, y: 60});""")
    display.screenshot("core-popup")
    display.key("Down", "Down", "Return")
    harness.wait_until(lambda: session.driver.execute_script("return window.popupChosen.length") > 0,
                       what="the popup's item")
    assert session.driver.execute_script("return window.popupChosen") == ["p2"]


def test_tray_without_a_tray_host(app):
    session, _ = app
    assert error(session, "plugin:tray|new", {"options": {"tooltip": "Tessarine"}}) == \
        "no system tray is available: the session has no message bus"
    assert ok(session, "plugin:tray|get_by_id", {"id": "missing"}) is None
    assert error(session, "plugin:tray|remove_by_id", {"id": "missing"}) == \
        'invalid args `id` for command `remove_by_id`: no tray icon with id "missing"'
    assert "not found: it was closed or never created" in error(session, "plugin:tray|set_title",
                                                                {"rid": 55555, "title": "t"})


def test_mocks_replace_invoke_in_the_page(app):
    session, _ = app
    got = run(session, """
        const b = __HOST_BRIDGE__;
        b.mocks.mockIPC((cmd, args) => cmd === 'plugin:app|version' ? '9.9.9' : args);
        const mocked = [await b.app.getVersion(), await b.core.invoke('anything', {a: 1})];
        b.mocks.clearMocks();
        return mocked.concat([await b.app.getVersion()]);""")
    assert got == ["9.9.9", {"a": 1}, "1.0.0"]
