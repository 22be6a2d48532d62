"""The project's scripts as a desktop user meets them: scripts/run.sh needs
only the build-and-run packages, needs no root on a machine that has them,
says what to install where it cannot, and builds and starts the program.

Run as root (as CI does), the scripts are run as the unprivileged user
`nobody`; run as anyone else, as that user."""

import os
import re
import shutil
import stat
import subprocess
import tempfile
from pathlib import Path

import pytest

import harness

SCRIPTS = harness.SOURCE_DIR / "scripts"
# Parts of the names of packages that only the tests and benchmarks use.
TEST_TOOLS = ("gtest", "gmock", "benchmark", "clang", "llvm", "chromium", "tesseract", "imagemagick", "zbar",
              "poppler", "e2fsprogs", "selenium", "pytest", "python3", "dbus", "xdotool", "xclip", "x11-utils",
              "webkit2gtk-driver", "desktop-file-utils", "appstream")


def package_list(name):
    """A package list as the install script reads it: the first word of each
    line that is neither empty nor a comment."""
    words = (line.split() for line in (SCRIPTS / name).read_text().splitlines())
    return [w[0] for w in words if w and not w[0].startswith("#")]


RUN_PACKAGES = package_list("packages-run.txt")
TEST_PACKAGES = package_list("packages-test.txt")


class Unprivileged:
    """A private folder and a way to run commands in it as a user without
    root: `nobody` when the tests run as root, else the user running them."""

    def __init__(self):
        self.root = Path(tempfile.mkdtemp(prefix="tessarine-user-"))
        self.as_nobody = os.geteuid() == 0
        if self.as_nobody:
            os.chown(self.root, 65534, 65534)
        self.root.chmod(0o755)

    def folder(self, name, mode=0o755):
        path = self.root / name
        path.mkdir(parents=True, exist_ok=True)
        if self.as_nobody:
            os.chown(path, 65534, 65534)
        path.chmod(mode)
        return path

    def popen(self, command, env, **kwargs):
        if self.as_nobody:
            kwargs.update(user=65534, group=65534, extra_groups=[])
        return subprocess.Popen(command, env=env, cwd=self.root, **kwargs)

    def run(self, command, env, timeout=60):
        proc = self.popen(command, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        out, err = proc.communicate(timeout=timeout)
        return proc.returncode, out, err

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


@pytest.fixture
def user():
    u = Unprivileged()
    yield u
    u.remove()


def test_run_installs_the_build_and_run_set_and_test_installs_the_rest():
    assert RUN_PACKAGES and TEST_PACKAGES
    assert not set(RUN_PACKAGES) & set(TEST_PACKAGES)
    assert [p for p in RUN_PACKAGES if any(tool in p for tool in TEST_TOOLS)] == []
    assert re.search(r"^scripts/install-deps\.sh run$", (SCRIPTS / "run.sh").read_text(), re.M)
    assert re.search(r"^scripts/install-deps\.sh test$", (SCRIPTS / "test.sh").read_text(), re.M)

    # Every library the program's build asks pkg-config for comes with a
    # package of the run set.
    build_files = [harness.SOURCE_DIR / "CMakeLists.txt",
                   *(p for d in ("config", "shell", "host", "data")
                     for p in (harness.SOURCE_DIR / d).rglob("CMakeLists.txt"))]
    modules = [m for f in build_files
               for call in re.findall(r"pkg_check_modules\(([^)]*)\)", f.read_text())
               for m in call.split()[1:] if m not in ("REQUIRED", "QUIET", "IMPORTED_TARGET")]
    assert "webkit2gtk-4.1" in modules
    for module in modules:
        pc = subprocess.run(["pkg-config", "--path", module], capture_output=True, text=True, check=True).stdout
        owner = subprocess.run(["dpkg", "-S", pc.strip()], capture_output=True, text=True, check=True).stdout
        assert owner.split(":")[0] in RUN_PACKAGES, f"{module} comes with {owner.strip()}"


def stub(path, text):
    path.write_text("#!/bin/sh\n" + text)
    path.chmod(stat.S_IRWXU | stat.S_IRGRP | stat.S_IXGRP | stat.S_IROTH | stat.S_IXOTH)


# (use, the packages the machine lacks, whether it has sudo): what
# install-deps.sh then runs as root, or the command its failure names.
CASES = {
    "run_set_present_test_tools_missing": ("run", TEST_PACKAGES, False, [], None),
    "run_package_missing_without_sudo": ("run", ["cmake", "libwebkit2gtk-4.1-dev"] + TEST_PACKAGES, False, [],
                                         "apt-get install -y --no-install-recommends cmake libwebkit2gtk-4.1-dev"),
    "test_packages_missing_with_sudo": ("test", TEST_PACKAGES[:2], True,
                                        ["sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q",
                                         "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q "
                                         f"--no-install-recommends {' '.join(TEST_PACKAGES[:2])}"], None),
}


@pytest.mark.parametrize("case", CASES.values(), ids=CASES.keys())
def test_install_deps_needs_root_only_for_what_is_missing(user, case):
    use, missing, has_sudo, expected_calls, advice = case
    # A PATH of stubs: dpkg-query knows which packages are installed; apt-get,
    # sudo and npm write down how they were called. The few real tools the
    # script uses besides are linked in.
    bin_dir = user.folder("bin")
    calls = user.folder("calls", 0o777) / "log"
    for tool in ("bash", "env", "dirname", "grep", "id"):
        (bin_dir / tool).symlink_to(shutil.which(tool))
    installed = " ".join(p for p in RUN_PACKAGES + TEST_PACKAGES + ["nodejs", "npm"] if p not in missing)
    stub(bin_dir / "dpkg-query", f'for p; do :; done\ncase " {installed} " in *" $p "*) '
                                 'printf "install ok installed";; *) exit 1;; esac\n')
    stub(bin_dir / "apt-get", f'echo "apt-get $*" >> {calls}\n')
    stub(bin_dir / "npm", f'echo "npm $*" >> {calls}\n')
    stub(bin_dir / "node", "")
    if has_sudo:
        stub(bin_dir / "sudo", f'echo "sudo $*" >> {calls}\n')
    env = {"PATH": str(bin_dir), "HOME": str(user.root)}

    code, out, err = user.run([str(SCRIPTS / "install-deps.sh"), use], env)
    made = calls.read_text().splitlines() if calls.exists() else []
    if advice:
        # One message that names the missing packages (only those) and the command.
        assert code != 0 and made == []
        assert advice + "\n" in err, err
    else:
        assert code == 0, err
        assert made == expected_calls


def test_run_script_builds_and_starts_the_program_without_root(user, display):
    home, build = user.folder("home"), user.folder("build")
    runtime = user.folder("runtime", 0o700)
    env = {"PATH": "/usr/local/bin:/usr/bin:/bin", "HOME": str(home), "XDG_RUNTIME_DIR": str(runtime),
           "DISPLAY": display.name, "BUILD_DIR": str(build), "JOBS": os.environ.get("JOBS", "3"),
           "GSETTINGS_BACKEND": "memory", "NO_AT_BRIDGE": "1", "WEBKIT_DISABLE_DMABUF_RENDERER": "1"}
    log = user.root / "run.log"
    with open(log, "wb") as out:
        proc = user.popen([str(SCRIPTS / "run.sh")], env, stdin=subprocess.DEVNULL, stdout=out,
                          stderr=subprocess.STDOUT, start_new_session=True)
    try:
        # run.sh ends by executing the program, which keeps its process id.
        found = harness.wait_until(lambda: display.find_windows(pid=proc.pid) or proc.poll() is not None,
                                   timeout=900, interval=0.5, what="the program's window")
        assert found is not True, f"run.sh ended with {proc.returncode}: {log.read_text(errors='replace')[-3000:]}"
        assert os.readlink(f"/proc/{proc.pid}/exe") == str(build / "host" / "tessarine")
        # Only the program was built: none of the tests or benchmarks.
        assert not (build / "tests").exists() and not (build / "bench").exists()
        assert "TESSARINE_TESTS:BOOL=OFF" in (build / "CMakeCache.txt").read_text()
    finally:
        harness._end_group(proc)
