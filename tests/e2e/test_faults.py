"""Faults around the program and the program's answer to each: a full disk,
a folder that disappears between the save dialog and the write, a file that
cannot be opened, two exports to the same file, a named pipe chosen as the
file, an export that does not fit on its disk, the program quit in the
middle of a save, and the web process killed under the window. The save
dialog is the real one, answered as a user would."""

import os
import re
import signal
import subprocess
import time
from pathlib import Path

import pytest

import harness

FIXTURES = harness.HERE / "fixtures"

SAVE = """
const [id, args] = arguments;
window.__saves = window.__saves || {};
window.__saves[id] = 'pending';
__HOST_BRIDGE__.core.invoke('save_file', args).then(v => { window.__saves[id] = {ok: v}; },
                                                    e => { window.__saves[id] = {err: e}; });
"""


def session_with(display, fixture, env):
    """The program driven through WebDriver, with the library built from
    fixtures/FIXTURE.c preloaded and `env` added to its environment, its
    window shown."""
    shim = display.root / f"{fixture}.so"
    if not shim.exists():
        subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", str(shim), str(FIXTURES / f"{fixture}.c"), "-ldl"],
                       check=True, capture_output=True)
    saved_env = dict(display.env)
    display.env.update({"LD_PRELOAD": str(shim), **env})
    try:
        s = harness.Session(display)
    finally:
        display.env.clear()
        display.env.update(saved_env)
    try:
        # Another test's program may have a window on the display as well.
        s.pid = harness.wait_until(s.program_pids, what="the program")[0]
        s.main_window = display.wait_for_window(pid=s.pid)
    except BaseException:
        s.stop()
        raise
    return s


@pytest.fixture(scope="module")
def app(display):
    """The program, with a preloaded library that removes the folder named by
    TESSARINE_TEST_VANISH_DIR just before the program creates a file in it."""
    vanish = display.root / "vanishing"
    s = session_with(display, "vanish_folder", {"TESSARINE_TEST_VANISH_DIR": str(vanish)})
    s.vanish = vanish
    s.folder = display.root / "saves"
    s.folder.mkdir()
    yield s
    s.stop()


def other_windows(app, display):
    return set(display.find_windows(".*", pid=app.pid)) - {app.main_window}


@pytest.fixture(autouse=True)
def no_dialog_left(request, display):
    """A failed test must not leave its dialogs to the next one."""
    yield
    if "app" not in request.fixturenames:
        return
    app = request.getfixturevalue("app")
    for _ in range(5):
        windows = other_windows(app, display)
        if not windows:
            break
        for w in windows:
            display.xdotool("windowfocus", w, check=False)
            display.key("Escape")
        time.sleep(0.5)


def start_save(app, id_, payload, file_type="png"):
    app.driver.execute_script(SAVE, id_, {"fileData": payload, "fileName": "qr-code", "fileType": file_type})


def answer_save_dialog(app, display, path, already_open=()):
    """Types the path into the one new save dialog and saves; where GTK asks
    whether to replace an existing file, answers Replace."""
    dialog = harness.wait_until(lambda: other_windows(app, display) - set(already_open),
                                what="the save dialog").pop()
    display.save_as(dialog, path, lambda: other_windows(app, display) - set(already_open))


def answer_of(app, display, id_):
    result = harness.wait_until(
        lambda: app.driver.execute_script("const r = (window.__saves || {})[arguments[0]];"
                                          "return r === 'pending' ? null : r;", id_),
        timeout=20, what=f"the answer of save {id_}")
    return result


def test_a_full_disk_is_reported_with_the_systems_text(app, display):
    target = app.folder / "full.png"
    target.symlink_to("/dev/full")
    start_save(app, "full", "data:image/png;base64,QUJD")
    answer_save_dialog(app, display, target)
    assert answer_of(app, display, "full") == {"err": "No space left on device (os error 28)"}


def test_a_folder_gone_between_the_dialog_and_the_write_is_reported(app, display):
    app.vanish.mkdir()
    target = app.vanish / "qr-code.png"
    start_save(app, "vanish", "data:image/png;base64,QUJD")
    answer_save_dialog(app, display, target)
    assert answer_of(app, display, "vanish") == {"err": "No such file or directory (os error 2)"}
    assert not app.vanish.exists()


def test_a_file_that_cannot_be_opened_is_reported_and_left_unchanged(app, display):
    target = app.folder / "locked.png"
    target.write_bytes(b"before")
    subprocess.run(["chattr", "+i", str(target)], check=True)
    try:
        start_save(app, "locked", "data:image/png;base64,QUJD")
        answer_save_dialog(app, display, target)
        assert answer_of(app, display, "locked") == {"err": "Operation not permitted (os error 1)"}
        assert target.read_bytes() == b"before"
    finally:
        subprocess.run(["chattr", "-i", str(target)], check=False)


def test_two_exports_to_the_same_file_leave_one_whole_export(app, display):
    # Both dialogs are open at once; the longer export is saved first, the
    # shorter one over it: the file holds the shorter one and nothing of the
    # longer one's tail.
    target = app.folder / "both.png"
    long_payload, short_payload = "QUJD" * 4096, "QUJD"
    start_save(app, "long", long_payload)
    first = harness.wait_until(lambda: other_windows(app, display), what="the first dialog")
    start_save(app, "short", short_payload)
    harness.wait_until(lambda: len(other_windows(app, display)) == 2, what="the second dialog")
    answer_save_dialog(app, display, target, already_open=other_windows(app, display) - first)
    harness.wait_until(lambda: target.exists() and target.stat().st_size == 3 * 4096, what="the first export")
    answer_save_dialog(app, display, target)
    assert answer_of(app, display, "long") == {"ok": None}
    assert answer_of(app, display, "short") == {"ok": None}
    assert target.read_bytes() == b"ABC"


def test_a_named_pipe_is_refused_at_once_and_the_next_export_still_saves(app, display):
    # No reader ever comes to the pipe: a save that waited for one would
    # never answer.
    pipe = app.folder / "pipe.png"
    os.mkfifo(pipe)
    start_save(app, "pipe", "data:image/png;base64,QUJD")
    answer_save_dialog(app, display, pipe)
    assert answer_of(app, display, "pipe") == {"err": "the chosen file is a named pipe, not a regular file"}
    target = app.folder / "after-pipe.png"
    start_save(app, "after-pipe", "data:image/png;base64,REVG")
    answer_save_dialog(app, display, target)
    assert answer_of(app, display, "after-pipe") == {"ok": None}
    assert target.read_bytes() == b"DEF"


# Starts save_file with an export of `count` times "ABC" made in the page, so
# that a large one does not travel through WebDriver.
SAVE_REPEATED = """
const [id, count, fileType] = arguments;
window.__saves = window.__saves || {};
window.__saves[id] = 'pending';
const args = {fileData: 'data:image/png;base64,' + 'QUJD'.repeat(count), fileName: 'qr-code', fileType};
__HOST_BRIDGE__.core.invoke('save_file', args).then(v => { window.__saves[id] = {ok: v}; },
                                                    e => { window.__saves[id] = {err: e}; });
"""


@pytest.fixture
def small_disk(display):
    """A folder on a file system of its own that holds 1 MiB, unmounted after
    the test."""
    if os.geteuid() != 0:
        pytest.skip("mounting a file system needs root")
    mount = display.root / "small-disk"
    mount.mkdir()
    subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,mode=0755", "tessarine-small-disk", str(mount)],
                   check=True, capture_output=True)
    try:
        yield mount
    finally:
        subprocess.run(["umount", str(mount)], check=False, capture_output=True)
        mount.rmdir()


def test_an_export_that_does_not_fit_leaves_the_folder_as_it_was(app, display, small_disk):
    older = small_disk / "older.png"
    earlier_export = os.urandom(200 * 1024)
    older.write_bytes(earlier_export)
    two_mib = 2 * 1024 * 1024 // 3
    for id_, target in [("replace", older), ("new", small_disk / "new.png")]:
        app.driver.execute_script(SAVE_REPEATED, id_, two_mib, "png")
        answer_save_dialog(app, display, target)
        assert answer_of(app, display, id_) == {"err": "No space left on device (os error 28)"}, id_
        assert os.listdir(small_disk) == ["older.png"], id_
        assert older.read_bytes() == earlier_export, id_


def test_quitting_in_the_middle_of_a_save_leaves_the_older_file_whole(display):
    # The preloaded library holds the export's write halfway for as long as
    # the program runs: Ctrl+Q comes while the older file is being replaced.
    folder = display.root / "held"
    folder.mkdir()
    older = folder / "older.png"
    earlier_export = os.urandom(64 * 1024)
    older.write_bytes(earlier_export)
    held = Path(f"{folder}.held")
    s = session_with(display, "hold_write", {"TESSARINE_TEST_HOLD_DIR": str(folder)})
    try:
        s.driver.execute_script(SAVE_REPEATED, "held", 8 * 1024 * 1024 // 3, "png")
        answer_save_dialog(s, display, older)
        harness.wait_until(held.exists, timeout=60, what="the export's write to be under way")
        display.xdotool("windowfocus", s.main_window)
        display.key("ctrl+q")
        harness.wait_until(lambda: harness._exe_of(s.pid) is None, timeout=10, what="the program to end")
    finally:
        s.stop()
    assert older.read_bytes() == earlier_export
    # What the save left behind is a hidden file that says what it is.
    left = [p.name for p in folder.iterdir() if p != older]
    assert all(re.fullmatch(r"\.older\.png\.tessarine-save-[A-Za-z0-9]{6}", name) for name in left), left


def web_processes(pid):
    """The WebKit web processes below the program."""
    return [p for p in harness.descendants(pid)[1:]
            if os.path.basename(harness._exe_of(p) or "") == "WebKitWebProcess"]


def differing_pixels(a, b):
    done = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"], capture_output=True, text=True,
                          timeout=30)
    return float(done.stderr.split()[0])


def shows_the_page_again(display, window, before, name):
    return differing_pixels(before, display.window_image(window, name)) < 100


def colours(image):
    done = subprocess.run(["identify", "-format", "%k", str(image)], capture_output=True, text=True, check=True,
                          timeout=30)
    return int(done.stdout)


def painted_page(display, window, name):
    """The window's picture once the page has painted and settled: the empty
    view before it shows only the menu bar's few colours, and two pictures
    half a second apart agree."""
    def settled():
        first = display.window_image(window, f"{name}-first")
        time.sleep(0.5)
        second = display.window_image(window, name)
        return second if colours(second) > 500 and differing_pixels(first, second) < 100 else None
    return harness.wait_until(settled, timeout=60, interval=0.5, what="the page to be painted")


def test_a_killed_web_process_is_replaced_and_the_page_shown_again(launch, display):
    program = launch()
    window = program.wait_for_window()
    first = harness.wait_until(lambda: web_processes(program.pid), timeout=20, what="the web process")
    before = painted_page(display, window, "web-process-before")

    for round_ in range(2):
        os.kill(first[0], signal.SIGKILL)
        replaced = harness.wait_until(lambda: [p for p in web_processes(program.pid) if p not in first],
                                      timeout=20, what="a new web process")
        harness.wait_until(lambda: shows_the_page_again(display, window, before, f"web-process-after-{round_}"),
                           timeout=20, interval=0.5, what="the page to show again")
        assert program.running()
        first = replaced

    # The window still closes the usual way.
    display.close_window(window)
    assert program.wait(timeout=15) == 0


def test_a_web_process_that_keeps_dying_stops_being_replaced(launch, display):
    program = launch()
    window = program.wait_for_window()
    seen = set()
    for _ in range(4):
        current = harness.wait_until(lambda: [p for p in web_processes(program.pid) if p not in seen],
                                     timeout=20, what="a new web process")
        seen.update(current)
        # Killed while WebKit still sets it up, a web process takes the
        # program down with it: WebKit's launcher ends the process when the
        # new process vanishes before it has told its id. Only a process
        # that is up is killed here.
        time.sleep(2)
        os.kill(current[0], signal.SIGKILL)
    # Three reloads a minute at most: after the fourth death none follows,
    # and the program neither ends nor hangs.
    time.sleep(3)
    assert [p for p in web_processes(program.pid) if p not in seen] == []
    assert program.running()
    display.close_window(window)
    assert program.wait(timeout=15) == 0
