"""Faults around the program and the program's answer to each: a full disk,
a folder that disappears between the save dialog and the write, a file that
cannot be opened, two exports to the same file, a named pipe chosen as the
file, and the web process killed under the window. The save dialog is the real one, answered as a user
would."""

import os
import signal
import subprocess
import time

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


@pytest.fixture(scope="module")
def app(display):
    """The program driven through WebDriver, with a preloaded library that
    removes the folder named by TESSARINE_TEST_VANISH_DIR just before the
    program creates a file in it."""
    shim = display.root / "vanish_folder.so"
    subprocess.run(["cc", "-shared", "-fPIC", "-O1", "-o", str(shim), str(FIXTURES / "vanish_folder.c"), "-ldl"],
                   check=True, capture_output=True)
    vanish = display.root / "vanishing"
    saved_env = dict(display.env)
    display.env.update({"LD_PRELOAD": str(shim), "TESSARINE_TEST_VANISH_DIR": str(vanish)})
    try:
        s = harness.Session(display)
    finally:
        display.env.clear()
        display.env.update(saved_env)
    s.main_window = display.wait_for_window()
    s.pid = harness.wait_until(s.program_pids, what="the program")[0]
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


def test_a_killed_web_process_is_replaced_and_the_page_shown_again(launch, display):
    program = launch()
    window = program.wait_for_window()
    first = harness.wait_until(lambda: web_processes(program.pid), timeout=20, what="the web process")
    time.sleep(3)  # the page settles
    before = display.window_image(window, "web-process-before")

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
