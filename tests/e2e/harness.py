"""Shared end-to-end harness: a private X display, the program started
directly or through WebKit's WebDriver, its windows found and driven with
xdotool, screenshots, and waiting with time limits.

Every process started here is started in a process group of its own and ended
through that group's id, also when a test fails (the fixtures in conftest.py
call stop() from their finalizers). WebKit's helper processes belong to the
program's group, so they end with it.
"""

import contextlib
import ctypes
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time
from pathlib import Path

HERE = Path(__file__).resolve().parent
ARTIFACTS = HERE / "artifacts"
SOURCE_DIR = Path(os.environ.get("TESSARINE_SOURCE_DIR", HERE.parents[1]))
BUILD_DIR = Path(os.environ.get("TESSARINE_BUILD_DIR", SOURCE_DIR / "build"))
PROGRAM = os.environ.get("TESSARINE_BIN", str(BUILD_DIR / "host" / "tessarine"))
WEBDRIVER = "/usr/bin/WebKitWebDriver"
WINDOW_TITLE = "Tessarine"
SCREEN = "1280x1024x24"


def wait_until(predicate, timeout=10.0, interval=0.05, what="condition"):
    """Calls predicate until it returns a true value, which is returned.
    Raises TimeoutError after `timeout` seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(interval)


def _end_group(proc, grace=3.0):
    """Ends a process started with start_new_session=True and everything in
    its process group: SIGTERM, then SIGKILL after `grace` seconds."""
    if proc is None:
        return
    pgid = proc.pid  # the leader of its own session and group
    for sig in (signal.SIGTERM, signal.SIGKILL):
        with contextlib.suppress(ProcessLookupError):
            os.killpg(pgid, sig)
        try:
            proc.wait(timeout=grace)
        except subprocess.TimeoutExpired:
            continue
        # The leader is gone; helpers left in the group go too.
        with contextlib.suppress(ProcessLookupError):
            os.killpg(pgid, signal.SIGKILL)
        return


class Display:
    """A private Xvfb on the first free display from :90 up."""

    def __init__(self, first=90, last=199):
        self.proc = None
        self.number = None
        self._popups = {}
        self.root = Path(tempfile.mkdtemp(prefix="tessarine-e2e-"))
        # Test programs running side by side start their servers one at a
        # time: two X servers started on one number at once can both take
        # it, and the one that ends first then removes the other's socket.
        with open(Path(tempfile.gettempdir()) / "tessarine-e2e-displays.lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            self._start_server(first, last)

    def _start_server(self, first, last):
        for n in range(first, last + 1):
            if Path(f"/tmp/.X{n}-lock").exists() or Path(f"/tmp/.X11-unix/X{n}").exists():
                continue
            log = open(self.root / f"xvfb-{n}.log", "wb")
            # -noreset: by default the server resets itself each time its
            # last client disconnects and refuses connections while it does,
            # so a program starting just after an xdotool call or another
            # program ended could not open the display.
            proc = subprocess.Popen(
                ["Xvfb", f":{n}", "-screen", "0", SCREEN, "-nolisten", "tcp", "-noreset"],
                stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            log.close()
            try:
                wait_until(lambda: proc.poll() is not None or self._serves(n, proc.pid),
                           timeout=10, what=f"Xvfb :{n}")
            except TimeoutError:
                _end_group(proc)
                continue
            if proc.poll() is None:
                self.proc, self.number = proc, n
                break
            # Another server took the number first: try the next one.
        if self.proc is None:
            raise RuntimeError("no free X display found")
        self.name = f":{self.number}"
        self.env = self._environment()

    @staticmethod
    def _serves(n, pid):
        """True when display n is up and held by server `pid` (the lock file
        names the holder, so another server that got the number first is not
        taken for ours)."""
        if not Path(f"/tmp/.X11-unix/X{n}").exists():
            return False
        try:
            return int(Path(f"/tmp/.X{n}-lock").read_text().split()[0]) == pid
        except (OSError, ValueError, IndexError):
            return False

    def _environment(self):
        env = dict(os.environ)
        for key in ("DBUS_SESSION_BUS_ADDRESS", "WAYLAND_DISPLAY", "XAUTHORITY", "WEBKIT_INSPECTOR_SERVER"):
            env.pop(key, None)
        home = self.root / "home"
        dirs = {"HOME": home, "XDG_CONFIG_HOME": home / ".config", "XDG_DATA_HOME": home / ".local/share",
                "XDG_CACHE_HOME": home / ".cache", "XDG_STATE_HOME": home / ".local/state",
                "XDG_RUNTIME_DIR": self.root / "runtime"}
        for path in dirs.values():
            path.mkdir(parents=True, exist_ok=True)
        os.chmod(dirs["XDG_RUNTIME_DIR"], 0o700)
        env.update({k: str(v) for k, v in dirs.items()})
        env.update({"DISPLAY": self.name, "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
                    "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1"})
        return env

    def stop(self):
        _end_group(self.proc)
        self.proc = None
        shutil.rmtree(self.root, ignore_errors=True)

    # ---- X helpers

    def xdotool(self, *args, check=True, timeout=10):
        done = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True,
                              text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))} failed: {done.stderr.strip()}")
        return done.stdout

    def find_windows(self, title=WINDOW_TITLE, pid=None):
        """Ids of the visible windows whose title is exactly `title`, of
        process `pid` if given."""
        args = ["search", "--onlyvisible", "--name", f"^{title}$"]
        if pid is not None:
            args[1:1] = ["--all", "--pid", pid]
        out = self.xdotool(*args, check=False)
        return [int(w) for w in out.split()]

    def wait_for_window(self, title=WINDOW_TITLE, pid=None, timeout=60):
        return wait_until(lambda: self.find_windows(title, pid), timeout=timeout,
                          what=f"window {title!r}")[0]

    def window_title(self, window):
        return self.xdotool("getwindowname", window).rstrip("\n")

    def geometry(self, window):
        """(x, y, width, height) of an X window."""
        values = dict(line.split("=", 1) for line in
                      self.xdotool("getwindowgeometry", "--shell", window).split())
        return tuple(int(values[k]) for k in ("X", "Y", "WIDTH", "HEIGHT"))

    def key(self, *keys, window=None):
        args = ["key", "--delay", "0"]
        if window is not None:
            args += ["--window", window]
        self.xdotool(*args, *keys)

    def type(self, text):
        self.xdotool("type", "--delay", "0", text)

    def press_until(self, window, key, done, attempts=3, timeout=5):
        """Focuses `window` and presses `key` until done() is true. On a busy
        machine a window that has only just appeared can miss the first key,
        and a file chooser's name field can take it to close its completion
        popup; the key is pressed again only while done() is still false."""
        for _ in range(attempts):
            self.xdotool("windowfocus", "--sync", window, check=False)
            time.sleep(0.3)
            self.key(key)
            with contextlib.suppress(TimeoutError):
                wait_until(done, timeout=timeout, what=f"window {window} to take {key}")
                return
        raise TimeoutError(f"window {window} did not take {key} in {attempts} tries")

    def press_until_closed(self, window, key, **kwargs):
        self.press_until(window, key, lambda: int(window) not in self.find_windows(".*"), **kwargs)

    def is_popup(self, window):
        """Whether an X window is a popup (a menu, a completion list) rather
        than a window of its own; a window that is gone counts as one."""
        if int(window) in self._popups:
            return self._popups[int(window)]
        done = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True,
                              timeout=10)
        if done.returncode != 0:
            return True
        # A window keeps its kind, and polling loops ask again and again.
        self._popups[int(window)] = "Override Redirect State: yes" in done.stdout
        return self._popups[int(window)]

    def save_as(self, dialog, path, others):
        """Types `path` into the save dialog `dialog` and accepts it; where
        GTK asks before replacing the file, answers Replace, its default.
        `others()` gives the ids of the program's windows other than its main
        window (and other than dialogs the caller keeps open)."""
        self.xdotool("windowfocus", "--sync", dialog, check=False)
        time.sleep(0.3)  # a window that has only just appeared takes its keys a moment later
        self.key("ctrl+a")
        self.type(str(path))

        def questions():
            return [w for w in others() if w != dialog and not self.is_popup(w)]

        existed = os.path.lexists(path)
        self.press_until(dialog, "Return", lambda: dialog not in others() or questions())
        if existed:
            question = wait_until(questions, timeout=20, what="the question before replacing")[0]
            self.press_until_closed(question, "Return")

    def window_image(self, window, name):
        """One window as X shows it, kept as artifacts/NAME.png."""
        ARTIFACTS.mkdir(exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        subprocess.run(["import", "-window", str(window), str(path)], env=self.env, check=True,
                       capture_output=True, timeout=30)
        return path

    def screenshot(self, name):
        """The whole screen (menus and dialogs included) as artifacts/NAME.png."""
        ARTIFACTS.mkdir(exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True,
                       capture_output=True, timeout=30)
        return path

    @contextlib.contextmanager
    def clipboard(self, text):
        """Holds `text` on the clipboard while the block runs (xclip serves
        it and is ended by its PID afterwards)."""
        proc = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard"], env=self.env,
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                start_new_session=True)
        try:
            proc.stdin.write(text.encode())
            proc.stdin.close()
            # xclip takes the selection only once its input has ended.
            wait_until(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                              capture_output=True, text=True, timeout=5).stdout == text,
                       timeout=10, what="the clipboard")
            yield
        finally:
            _end_group(proc)

    def record_opened_urls(self, schemes=("http", "https", "mailto", "tel"), types=()):
        """Makes a private desktop handler the system's default for the
        given URL schemes and other MIME types (a folder, which a file
        manager would show); it appends every URL it is asked to open to the
        returned file, one a line. Applies to programs started afterwards
        with this display's environment."""
        log = self.root / "opened-urls.txt"
        log.touch()
        recorder = self.root / "record-url"
        recorder.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{log}"\n')
        recorder.chmod(0o755)
        apps = Path(self.env["XDG_DATA_HOME"]) / "applications"
        apps.mkdir(parents=True, exist_ok=True)
        mime_types = [f"x-scheme-handler/{s}" for s in schemes] + list(types)
        mime = ";".join(mime_types) + ";"
        (apps / "tessarine-url-recorder.desktop").write_text(
            "[Desktop Entry]\nType=Application\nName=URL recorder\nNoDisplay=true\n"
            f"Exec={recorder} %u\nMimeType={mime}\n")
        defaults = "".join(f"{t}=tessarine-url-recorder.desktop\n" for t in mime_types)
        (Path(self.env["XDG_CONFIG_HOME"]) / "mimeapps.list").write_text(
            "[Default Applications]\n" + defaults)
        return log

    def close_window(self, window):
        """Asks the window to close as a window manager's close button does
        (WM_DELETE_WINDOW); with no window manager on the display, the
        message is sent from here."""
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]

        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong),
                        ("message_type", ctypes.c_ulong), ("format", ctypes.c_int),
                        ("data", ctypes.c_long * 5)]

        class XEvent(ctypes.Union):
            _fields_ = [("xclient", ClientMessage), ("pad", ctypes.c_long * 24)]

        dpy = x11.XOpenDisplay(self.name.encode())
        if not dpy:
            raise RuntimeError(f"cannot open display {self.name}")
        try:
            event = XEvent()
            event.xclient.type = 33  # ClientMessage
            event.xclient.window = window
            event.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
            x11.XSendEvent(dpy, window, 0, 0, ctypes.byref(event))
            x11.XFlush(dpy)
        finally:
            x11.XCloseDisplay(dpy)


class Program:
    """The program (the built one, or `program`) started directly, its
    standard output and error kept in files of the display's temporary
    folder."""

    def __init__(self, display, args=(), env=None, program=None):
        self.display, self.args, self.env = display, args, env
        self.program = program or PROGRAM
        self._start()

    def _start(self):
        stamp = f"{time.monotonic_ns()}"
        self.stdout_path = self.display.root / f"program-{stamp}.out"
        self.stderr_path = self.display.root / f"program-{stamp}.err"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.proc = subprocess.Popen([self.program, *self.args], env=self.env or self.display.env,
                                         stdin=subprocess.DEVNULL, stdout=out, stderr=err, start_new_session=True)
        self.pid = self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait(self, timeout=15):
        """The exit code; raises subprocess.TimeoutExpired."""
        return self.proc.wait(timeout=timeout)

    def stderr(self):
        return self.stderr_path.read_text(errors="replace")

    def wait_for_window(self, title=WINDOW_TITLE, timeout=60):
        try:
            found = wait_until(lambda: self.display.find_windows(title, self.pid) or not self.running(),
                               timeout=timeout, what=f"window {title!r}")
        except TimeoutError as e:
            raise TimeoutError(f"{e}; the program is still running; its standard error: {self.stderr()!r}") \
                from None
        if found is not True:
            return found[0]
        raise TimeoutError(f"the program ended with {self.proc.returncode} before its window showed; "
                           f"its standard error: {self.stderr()!r}")

    def stop(self):
        _end_group(self.proc)


def _free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _parents():
    """Each running process's parent PID, from one pass over /proc."""
    parents = {}
    for entry in Path("/proc").iterdir():
        if entry.name.isdigit():
            with contextlib.suppress(OSError, IndexError, ValueError):
                # The command name may hold spaces; the parent PID follows it.
                parents[int(entry.name)] = int((entry / "stat").read_text().rsplit(")", 1)[1].split()[1])
    return parents


def _children(pid):
    """PIDs whose parent is `pid`."""
    return [p for p, parent in _parents().items() if parent == pid]


def descendants(pid):
    """pid and every process below it."""
    children = {}
    for p, parent in _parents().items():
        children.setdefault(parent, []).append(p)
    found, todo = [], [pid]
    while todo:
        p = todo.pop()
        found.append(p)
        todo.extend(children.get(p, []))
    return found


def _exe_of(pid):
    """The executable of `pid`, or None once the process has gone."""
    try:
        return os.readlink(f"/proc/{pid}/exe")
    except OSError:
        return None


class Session:
    """The program driven through WebKit's WebDriver: `driver` is a selenium
    WebDriver whose one window is the program's main web view."""

    def __init__(self, display, timeout=30, program=None):
        from selenium import webdriver
        from selenium.webdriver.webkitgtk.options import Options

        self.display = display
        self.program = program or PROGRAM
        self.driver = None
        self.port = _free_port()
        log = open(display.root / f"webdriver-{self.port}.log", "wb")
        self.proc = subprocess.Popen([WEBDRIVER, f"--port={self.port}"], env=display.env,
                                     stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
        log.close()
        try:
            wait_until(self._listening, timeout=10, what="WebKitWebDriver")
            options = Options()
            options.binary_location = self.program
            options.set_capability("browserName", WINDOW_TITLE)
            self.driver = webdriver.Remote(command_executor=f"http://127.0.0.1:{self.port}", options=options)
            self.driver.set_script_timeout(timeout)
        except BaseException:
            self.stop()
            raise

    def _listening(self):
        if self.proc.poll() is not None:
            raise RuntimeError("WebKitWebDriver ended early")
        with socket.socket() as s:
            return s.connect_ex(("127.0.0.1", self.port)) == 0

    def program_pids(self):
        """The program's process ids (the driver's children)."""
        program = os.path.realpath(self.program)
        return [p for p in _children(self.proc.pid) if _exe_of(p) == program]

    def wait_for_page(self, timeout=30):
        """Waits until the page has loaded."""
        wait_until(lambda: self.driver.execute_script("return document.readyState") == "complete",
                   timeout=timeout, what="the page to load")

    def invoke(self, cmd, args=None):
        """Calls a command through the page's bridge and waits for the answer:
        {"ok": value} when the promise resolves, {"error": text} when it
        rejects."""
        return self.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "window.__HOST_BRIDGE__.core.invoke(arguments[0], arguments[1] || {}).then("
            " v => done({ok: v === undefined ? null : v}), e => done({error: String(e)}));",
            cmd, args or {})

    def screenshot(self, name):
        """The web view alone as artifacts/NAME.png.

        WebDriver's screenshot waits for the web view's next presented frame,
        and without the DMA-BUF renderer a page that does not change presents
        none: while it is taken, an invisible element keeps the page
        repainting."""
        ARTIFACTS.mkdir(exist_ok=True)
        path = ARTIFACTS / f"{name}.png"
        self.driver.execute_script(
            "const el = document.createElement('div'); el.id = '__harness_tick';"
            "el.style.cssText = 'position:fixed;left:0;top:0;width:1px;height:1px;"
            "pointer-events:none;background:transparent';"
            "document.documentElement.appendChild(el); let n = 0;"
            "window.__harnessTick = setInterval(() => {"
            " el.style.transform = (n++ % 2) ? 'translateX(1px)' : 'none'; }, 30);")
        try:
            self.driver.save_screenshot(str(path))
        finally:
            self.driver.execute_script(
                "clearInterval(window.__harnessTick);"
                "const el = document.getElementById('__harness_tick'); if (el) el.remove();")
        return path

    def quit(self):
        """Ends the session the driver's way; the program closes its web view
        and ends."""
        driver, self.driver = self.driver, None
        if driver is not None:
            driver.quit()

    def stop(self):
        with contextlib.suppress(Exception):
            self.quit()
        _end_group(self.proc)
