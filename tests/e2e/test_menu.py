"""The native menu bar: "File" holding "Esci" (Ctrl+Q), which ends the
program at once with exit code 0, and "Help" holding "Licenza d'uso", which
shows the terms of use in a dialog until it is closed."""

import difflib
import subprocess
import time

import pytest

import harness

TERMS_TITLE = "Licenza d'uso"
TERMS_LINES = 33


def popups(display, pid, main):
    """Geometries of the program's visible windows other than the main one
    (the open menu's popup)."""
    out = display.xdotool("search", "--onlyvisible", "--pid", pid, check=False)
    return [display.geometry(w) for w in map(int, out.split()) if w != main]


def open_menu(display, pid, main, letter):
    """Opens a submenu of the bar with Alt and its letter; its popup's geometry."""
    display.key(f"alt+{letter}")
    return harness.wait_until(lambda: popups(display, pid, main), timeout=5,
                              what=f"the menu popup of alt+{letter}")[0]


def close_menu(display, pid, main):
    display.key("Escape")
    harness.wait_until(lambda: not popups(display, pid, main), timeout=5, what="the popup to close")


def started(launch, display):
    program = launch()
    main = program.wait_for_window()
    # Keys go to the window under the pointer when no window manager runs.
    display.xdotool("mousemove", "--window", main, 600, 400)
    return program, main


def test_the_bar_shows_file_then_help_each_with_one_item_above_the_web_view(session, display):
    main = display.wait_for_window()
    pid = harness.wait_until(session.program_pids, what="the program under WebDriver")[0]
    display.xdotool("mousemove", "--window", main, 600, 400)

    # The window has grown by the bar: the web view keeps its 1200 × 910.
    assert session.driver.execute_script("return [innerWidth, innerHeight]") == [1200, 910]
    _, _, width, height = display.geometry(main)
    bar = height - 910
    assert width == 1200 and 15 <= bar <= 60
    display.screenshot("menu-bar")

    file_x, file_y, file_w, file_h = open_menu(display, pid, main, "f")
    display.screenshot("menu-file-open")
    close_menu(display, pid, main)
    help_x, help_y, help_w, help_h = open_menu(display, pid, main, "h")
    display.screenshot("menu-help-open")
    close_menu(display, pid, main)

    assert file_y == help_y == bar, "both popups drop from the bar"
    assert file_x < help_x, "File comes before Help"
    assert file_h == help_h < 1.8 * bar, "each popup holds one item"


@pytest.mark.parametrize("keys", [["ctrl+q"], ["alt+f", "End", "Return"]], ids=["ctrl+q", "file-esci"])
def test_esci_ends_the_program_at_once_with_exit_code_0(launch, display, keys):
    program, main = started(launch, display)
    for key in keys:
        display.key(key)
    assert program.wait(timeout=5) == 0
    assert not display.find_windows(pid=program.pid)


def program_pids(session):
    """The program's process ids under WebDriver; None while a process that
    is ending cannot be told apart yet."""
    try:
        return session.program_pids()
    except FileNotFoundError:
        return None


def dialog_text(display, window, name):
    """What a dialog shows, read back from its pixels (artifacts/NAME.png)."""
    time.sleep(0.3)  # let it draw
    harness.ARTIFACTS.mkdir(exist_ok=True)
    path = harness.ARTIFACTS / f"{name}.png"
    subprocess.run(["import", "-window", str(window), str(path)], env=display.env, check=True,
                   capture_output=True, timeout=30)
    env = {**display.env, "OMP_THREAD_LIMIT": "1"}
    return subprocess.run(["tesseract", str(path), "-"], capture_output=True, text=True, timeout=60,
                          env=env).stdout


def shows_lines_in_order(read, lines):
    """The lines that `read` (text recognised from pixels) lacks, or that it
    shows out of order; each line must match one line read on its own."""
    read_lines = [" ".join(line.split()) for line in read.splitlines() if line.strip()]
    missing, at = [], 0
    for line in lines:
        wanted = " ".join(line.split())
        match = next((i for i in range(at, len(read_lines))
                      if difflib.SequenceMatcher(None, wanted, read_lines[i]).ratio() >= 0.75), None)
        if match is None:
            missing.append(line)
        else:
            at = match + 1
    return missing


@pytest.mark.parametrize("close_key", ["Escape", "Return"], ids=["escape", "ok"])
def test_licenza_d_uso_shows_the_terms_until_the_dialog_is_closed(session, display, close_key):
    main = display.wait_for_window()
    pid = harness.wait_until(session.program_pids, what="the program under WebDriver")[0]
    terms = session.invoke("get_license")["ok"]
    display.xdotool("mousemove", "--window", main, 600, 400)

    open_menu(display, pid, main, "h")
    # End selects the last item: with one item it is the first as well.
    display.key("End", "Return")
    dialog = display.wait_for_window(TERMS_TITLE, pid=pid, timeout=10)
    assert display.window_title(dialog) == TERMS_TITLE
    display.screenshot(f"terms-dialog-{close_key.lower()}")

    # Every line of the 33 stands on a line of its own, in order (the rule
    # of "=" and the copyright sign are beyond the text recognition).
    lines = terms.split("\n")
    assert len(lines) == TERMS_LINES
    readable = [line.lstrip("\u00a9 ") for line in lines if line.strip() and set(line) != {"="}]
    assert shows_lines_in_order(dialog_text(display, dialog, f"terms-dialog-{close_key.lower()}-text"),
                                readable) == []

    display.key(close_key)
    harness.wait_until(lambda: not display.find_windows(TERMS_TITLE, pid=pid), timeout=5,
                       what="the dialog to close")
    # The program runs on, and its page and menu answer again.
    assert session.invoke("get_license")["ok"] == terms
    display.key("ctrl+q")
    harness.wait_until(lambda: program_pids(session) == [], timeout=5, what="the program to end")
