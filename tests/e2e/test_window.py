"""The window "main": title, content size, page from the application's origin,
and how the program ends when the window closes."""

import time

import harness


def test_main_window_shows_the_app_page_at_its_content_size(session, display):
    window = display.wait_for_window()
    assert display.window_title(window) == "Tessarine"

    width, height, url, heading, bridge = session.driver.execute_script(
        "return [window.innerWidth, window.innerHeight, location.href,"
        " document.querySelector('h2') && document.querySelector('h2').textContent,"
        " typeof (window.__HOST_BRIDGE__ && window.__HOST_BRIDGE__.core.invoke)]")
    assert (width, height) == (1200, 910)
    assert url == "tessarine://localhost/index.html"
    assert heading == "Tessarine"
    assert bridge == "function"  # the bridge scripts ran before the page

    # The window holds the web view and whatever sits above it (a menu bar).
    _, _, window_width, window_height = display.geometry(window)
    assert window_width == 1200 and window_height >= 910
    display.screenshot("window-main")
    session.screenshot("webview-main")


def test_closing_the_window_ends_the_program_with_exit_code_0(launch, display):
    program = launch()
    window = program.wait_for_window()
    display.close_window(window)
    assert program.wait(timeout=30) == 0


def test_webdriver_quit_ends_the_program(session, display):
    display.wait_for_window()
    pids = harness.wait_until(session.program_pids, what="the program under WebDriver")
    session.quit()
    harness.wait_until(lambda: not session.program_pids(), timeout=30, what="the program to end")
    assert not display.find_windows(pid=pids[0])


def test_two_programs_run_side_by_side(launch, display):
    first, second = launch(), launch()
    first_window = first.wait_for_window()
    second_window = second.wait_for_window()
    assert first_window != second_window

    display.close_window(first_window)
    assert first.wait(timeout=30) == 0
    time.sleep(0.5)
    assert second.running()
    assert display.find_windows(pid=second.pid) == [second_window]

    display.close_window(second_window)
    assert second.wait(timeout=30) == 0
