"""Fixtures of the installation tests: they drive the program and the
project's scripts the way a desktop user meets them, on a private X display
of the end-to-end harness."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "e2e"))

import harness  # noqa: E402


@pytest.fixture(scope="module")
def display():
    d = harness.Display()
    yield d
    d.stop()
