"""Faults around the program and the program's answer to each: the web
process killed under the window."""

import os
import signal
import subprocess
import time

import harness


def web_processes(pid):
    """The WebKit web processes below the program."""
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for child in harness._children(parent):
            todo.append(child)
            try:
                if os.path.basename(os.readlink(f"/proc/{child}/exe")) == "WebKitWebProcess":
                    found.append(child)
            except OSError:
                pass
    return found


def window_image(display, window, name):
    harness.ARTIFACTS.mkdir(exist_ok=True)
    path = harness.ARTIFACTS / f"{name}.png"
    subprocess.run(["import", "-window", str(window), str(path)], env=display.env, check=True,
                   capture_output=True, timeout=30)
    return path


def differing_pixels(a, b):
    done = subprocess.run(["compare", "-metric", "AE", str(a), str(b), "null:"], capture_output=True, text=True,
                          timeout=30)
    return float(done.stderr.split()[0])


def shows_the_page_again(display, window, before, name):
    return differing_pixels(before, window_image(display, window, name)) < 100


def test_a_killed_web_process_is_replaced_and_the_page_shown_again(launch, display):
    program = launch()
    window = program.wait_for_window()
    first = harness.wait_until(lambda: web_processes(program.pid), timeout=20, what="the web process")
    time.sleep(3)  # the page settles
    before = window_image(display, window, "web-process-before")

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
