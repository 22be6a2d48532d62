"""Fixtures of the end-to-end tests: one private X display per test module,
and factories for the program started directly or through WebDriver. Every
process they start is ended in their finalizers, also when a test fails."""

import pytest

import harness


@pytest.fixture(scope="module")
def display():
    d = harness.Display()
    yield d
    d.stop()


@pytest.fixture
def launch(display):
    """launch() starts the program directly on the test display."""
    started = []

    def start(*args, env=None):
        program = harness.Program(display, args, env)
        started.append(program)
        return program

    yield start
    for program in started:
        program.stop()


@pytest.fixture
def session(display):
    """A WebDriver session with the program; ended after the test."""
    s = harness.Session(display)
    yield s
    s.stop()


@pytest.fixture(scope="module")
def app(display):
    """One WebDriver session with the program for the whole test module,
    its window shown."""
    s = harness.Session(display)
    display.wait_for_window()
    yield s
    s.stop()
