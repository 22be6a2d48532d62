"""Tray icons through a tray host: a private session bus with a
StatusNotifierWatcher of the test's own, which the program's indicator
registers with; the test reads the item back over the bus and clicks its
menu item, which reaches the page as a menu event."""

import subprocess
import sys
import types
from pathlib import Path

import pytest

import harness

HERE = Path(__file__).resolve().parent
ICON = harness.SOURCE_DIR / "icons" / "32x32.png"


class Bus:
    """A private session bus and the test's tray host on it."""

    def __init__(self, display):
        self.root = display.root
        self.socket = display.root / f"bus-{id(self)}"
        self.address = f"unix:path={self.socket}"
        self.daemon = self.host = None
        self.host_out = display.root / f"tray-host-{id(self)}.out"
        env = dict(display.env, DBUS_SESSION_BUS_ADDRESS=self.address)
        self.env = env
        try:
            self.daemon = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--nopidfile", f"--address={self.address}"],
                env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True)
            harness.wait_until(self.socket.exists, what="the session bus")
            with open(self.host_out, "wb") as out:
                self.host = subprocess.Popen([sys.executable, str(HERE / "fake_tray_host.py")], env=env,
                                             stdin=subprocess.DEVNULL, stdout=out, stderr=subprocess.STDOUT,
                                             start_new_session=True)
            harness.wait_until(lambda: "ready" in self.lines(), what="the tray host")
        except BaseException:
            self.stop()
            raise

    def lines(self):
        if self.host is not None and self.host.poll() is not None:
            raise RuntimeError("the tray host ended: " + self.host_out.read_text(errors="replace"))
        return self.host_out.read_text(errors="replace").split()

    def items(self):
        return [line for line in self.lines() if line != "ready"]

    def connection(self):
        from gi.repository import Gio
        return Gio.DBusConnection.new_for_address_sync(
            self.address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)

    def stop(self):
        harness._end_group(self.host)
        harness._end_group(self.daemon)


@pytest.fixture
def tray_app(display):
    bus = Bus(display)
    session = None
    try:
        session = harness.Session(types.SimpleNamespace(env=bus.env, root=display.root))
        harness.wait_until(lambda: session.driver.execute_script(
            "return document.readyState === 'complete' && !!window.__HOST_BRIDGE__"), what="the page")
        yield session, bus
    finally:
        if session is not None:
            session.stop()
        bus.stop()


def run(session, script):
    return session.driver.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "(async function () {" + script + "})().then(done, function (e) { done({thrown: String(e)}); });")


def item_properties(bus, item):
    from gi.repository import GLib
    name, path = item[:item.index("/")], item[item.index("/"):]
    reply = bus.connection().call_sync(name, path, "org.freedesktop.DBus.Properties", "GetAll",
                                       GLib.Variant("(s)", ("org.kde.StatusNotifierItem",)), None, 0, 5000, None)
    return name, reply.unpack()[0]


def menu_layout(bus, name, menu_path):
    from gi.repository import GLib
    reply = bus.connection().call_sync(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                                       GLib.Variant("(iias)", (0, -1, [])), None, 0, 5000, None)
    return reply.unpack()[1]


def test_a_tray_icon_shows_its_icon_title_and_menu(tray_app):
    session, bus = tray_app
    made = run(session, f"""
        const b = __HOST_BRIDGE__;
        window.trayChosen = [];
        const image = await b.image.Image.fromPath({str(ICON)!r});
        const show = await b.menu.MenuItem.new({{id: 'show', text: 'Mostra', action: id => window.trayChosen.push(id)}});
        const menu = await b.menu.Menu.new({{items: [show]}});
        const tray = await b.tray.TrayIcon.new({{id: 'main-tray', icon: image, menu: menu, tooltip: 'Tessarine'}});
        await tray.setTitle('QR');
        window.coreTray = tray;
        return [tray.id, (await b.tray.TrayIcon.getById('main-tray')).rid === tray.rid];""")
    assert made == ["main-tray", True], made
    item = harness.wait_until(bus.items, what="the item to register")[0]

    def shown():
        name, props = item_properties(bus, item)
        return (name, props) if props.get("XAyatanaLabel") == "QR" else None

    name, props = harness.wait_until(shown, what="the item's label")
    assert props["Id"] == "main-tray"
    assert props["Title"] == "Tessarine"
    assert props["Status"] == "Active"
    icon = Path(props.get("IconThemePath") or "/", props["IconName"])
    if not icon.suffix:
        icon = icon.with_suffix(".png")
    assert icon.is_file(), props

    layout = menu_layout(bus, name, props["Menu"])
    children = [child.unpack() if hasattr(child, "unpack") else child for child in layout[2]]
    # Labels carry their mnemonic marker, as menu labels do on the bus too.
    labels = {c[1].get("label", "").replace("_", ""): c[0] for c in children}
    assert "Mostra" in labels, children

    from gi.repository import GLib
    bus.connection().call_sync(name, props["Menu"], "com.canonical.dbusmenu", "Event",
                               GLib.Variant("(isvu)", (labels["Mostra"], "clicked", GLib.Variant("s", ""), 0)),
                               None, 0, 5000, None)
    harness.wait_until(lambda: session.driver.execute_script("return window.trayChosen.length") > 0,
                       what="the tray menu event")
    assert session.driver.execute_script("return window.trayChosen") == ["show"]

    # Hidden, then closed: the icon file goes with it.
    run(session, "await window.coreTray.setVisible(false);")
    harness.wait_until(lambda: item_properties(bus, item)[1]["Status"] == "Passive", what="the item to hide")
    assert run(session, "return await __HOST_BRIDGE__.core.invoke('plugin:tray|remove_by_id', {id: 'main-tray'});") is None
    harness.wait_until(lambda: not icon.exists(), what="the icon file to go")
    assert run(session, "return await __HOST_BRIDGE__.tray.TrayIcon.getById('main-tray');") is None
    assert "not found: it was closed or never created" in str(run(session, "await window.coreTray.setTitle('x');"))


def test_icon_files_go_when_the_program_ends(tray_app):
    session, bus = tray_app
    run(session, "await __HOST_BRIDGE__.tray.TrayIcon.new({id: 'leaving', tooltip: 'bye'});")
    item = harness.wait_until(bus.items, what="the item to register")[0]
    _, props = harness.wait_until(lambda: item_properties(bus, item), what="the item's properties")
    icon = Path(props.get("IconThemePath") or "/", props["IconName"])
    if not icon.suffix:
        icon = icon.with_suffix(".png")
    assert icon.is_file(), props
    pids = session.program_pids()
    session.quit()
    harness.wait_until(lambda: not session.program_pids(), timeout=15, what="the program to end")
    assert pids and not icon.exists()
