"""The program installed into a prefix of its own: the desktop entry and the
AppStream metainfo pass their validators and say what the page says, the
entry's icon exists at every size installed, and the entry's command starts
the installed program, whose window carries the entry's window class."""

import configparser
import re
import shlex
import shutil
import struct
import subprocess
import tempfile
import xml.etree.ElementTree as ET
from pathlib import Path

import pytest

import harness

IDENTIFIER = "com.korvane.tessarine"


def page_description():
    html = (harness.SOURCE_DIR / "src" / "index.html").read_text()
    return re.search(r'<meta name="description" content="([^"]*)"', html).group(1)


@pytest.fixture(scope="module")
def prefix():
    # A space in the prefix: the entry's command must still name the program.
    root = Path(tempfile.mkdtemp(prefix="tessarine install "))
    subprocess.run(["cmake", "--install", str(harness.BUILD_DIR), "--prefix", str(root)], check=True,
                   capture_output=True, timeout=120)
    yield root
    shutil.rmtree(root, ignore_errors=True)


@pytest.fixture(scope="module")
def entry_path(prefix):
    return prefix / "share" / "applications" / f"{IDENTIFIER}.desktop"


@pytest.fixture(scope="module")
def entry(entry_path):
    parser = configparser.ConfigParser(interpolation=None)
    parser.optionxform = str
    parser.read(entry_path)
    return parser["Desktop Entry"]


def entry_command(entry):
    """The entry's Exec as an argument list: the entry's string escapes
    undone (a backslash doubled), then the desktop-entry quoting."""
    value = entry["Exec"].replace("\\\\", "\\")
    assert "%" not in value.replace("%%", ""), "the entry passes no file or URL to the program"
    return shlex.split(value.replace("%%", "%"))


def png_size(path):
    data = path.read_bytes()[:24]
    assert data[:8] == b"\x89PNG\r\n\x1a\n", path
    return struct.unpack(">II", data[16:24])


def test_entry_and_metainfo_pass_their_validators_and_carry_the_page_description(prefix, entry_path, entry):
    metainfo = prefix / "share" / "metainfo" / f"{IDENTIFIER}.metainfo.xml"
    for command in (["desktop-file-validate", str(entry_path)],
                    ["appstreamcli", "validate", "--no-net", "--pedantic", str(metainfo)]):
        done = subprocess.run(command, capture_output=True, text=True, timeout=60)
        assert done.returncode == 0, f"{command[0]}: {done.stdout}{done.stderr}"

    description = page_description()
    assert (entry["Name"], entry["Comment"], entry["Categories"], entry["StartupWMClass"]) == \
        ("Tessarine", description, "Graphics;Utility;", IDENTIFIER)

    component = ET.parse(metainfo).getroot()
    assert {"id": component.findtext("id"), "summary": component.findtext("summary"),
            "description": component.findtext("description/p"),
            "launchable": component.findtext("launchable[@type='desktop-id']"),
            "releases": [r.get("version") for r in component.iter("release")]} == \
        {"id": IDENTIFIER, "summary": description, "description": description,
         "launchable": entry_path.name, "releases": ["1.0.0"]}
    assert component.findtext("metadata_license") and component.findtext("project_license")


def test_the_entrys_icon_exists_at_every_installed_size(prefix, entry):
    hicolor = prefix / "share" / "icons" / "hicolor"
    installed = {}
    for folder in sorted(hicolor.iterdir()):
        icon = folder / "apps" / f"{entry['Icon']}.png"
        assert icon.is_file(), f"{folder.name} holds no {icon.name}"
        size, _, scale = folder.name.partition("@")
        side = int(size.split("x")[0]) * int(scale or 1)
        assert png_size(icon) == (side, side), icon
        installed[side] = icon.read_bytes()
    # Every picture of the program's icon set is among them, at its own size.
    for picture in (harness.SOURCE_DIR / "icons").glob("*.png"):
        side = png_size(picture)[0]
        assert installed.get(side) == picture.read_bytes(), f"{picture.name} is not installed at {side} px"


def test_the_entrys_command_starts_the_installed_program_with_the_entrys_window_class(
        prefix, entry, display):
    command = entry_command(entry)
    assert Path(command[0]).resolve() == (prefix / "bin" / "tessarine").resolve()
    program = harness.Program(display, command[1:], program=command[0])
    try:
        window = program.wait_for_window()
        done = subprocess.run(["xprop", "-id", str(window), "WM_CLASS"], env=display.env, capture_output=True,
                              text=True, check=True, timeout=10)
        instance, klass = re.findall(r'"([^"]*)"', done.stdout)
        assert (instance, klass) == (entry["StartupWMClass"], entry["StartupWMClass"])
        assert display.window_title(window) == "Tessarine"
        display.close_window(window)
        assert program.wait(timeout=30) == 0
    finally:
        program.stop()
