"""What every Windows check stands on: the staged Windows package run under Wine, with a
private prefix, an X display of its own and the demo service on loopback."""

import os
import re
import subprocess
import tempfile
import time
from pathlib import Path


class Failure(Exception):
    """A check found the program doing something other than it should."""


def wait_until(predicate, timeout, step=0.2):
    """Polls `predicate` until it is true or `timeout` seconds have gone; gives its last answer."""
    deadline = time.monotonic() + timeout
    while True:
        answer = predicate()
        if answer or time.monotonic() >= deadline:
            return answer
        time.sleep(step)


class WindowsRun:
    """One run of the checks: the package in `stage`, Wine's prefix in `prefix`, the demo
    service's folder (its log and reports) in `demo_dir` and its addresses in `demo_env`, the Linux build (for its demo service and console
    program) in `linux_build`, scratch files in `work`."""

    def __init__(self, stage, prefix, display, demo_dir, demo_env, linux_build, work):
        self.stage = Path(stage)
        self.demo_dir = Path(demo_dir)
        self.prefix = Path(prefix)
        self.display = display
        self.demo_env = dict(demo_env)
        self.linux_build = Path(linux_build)
        self.work = Path(work)
        self.notes = []
        # Kept after the run, to be looked at.
        self.screenshots = self.stage.parent / "screenshots"
        self.screenshots.mkdir(exist_ok=True)
        self.windows_build = self.stage.parent
        self.source = Path(__file__).resolve().parents[2]
        # Whether CTRL_BREAK_EVENT reaches an engine's process group: the runner test finds out.
        self.ctrl_break_reaches_engine = None

    # -- the demo service ---------------------------------------------------------------

    def demo_log(self):
        """What the demo service printed: a line per subscription request and report."""
        return (self.demo_dir / "service.log").read_text(encoding="utf-8", errors="replace")

    def devlog_lines(self):
        """The reports the client sent, one JSON text each."""
        path = self.demo_dir / "devlog.jsonl"
        return path.read_text(encoding="utf-8").splitlines() if path.exists() else []

    # -- running Windows programs -------------------------------------------------------

    def environment(self, extra=None, service=True):
        environment = dict(os.environ)
        environment.update(WINEPREFIX=str(self.prefix), WINEDEBUG="-all", WINEARCH="win64",
                           WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=self.display)
        for name in ("QT_QPA_PLATFORM", "LUMIVA_SUBSCRIPTION_PRIMARY", "LUMIVA_SUBSCRIPTION_FALLBACK",
                     "LUMIVA_DEVLOG_URL"):
            environment.pop(name, None)
        if service:
            environment.update(self.demo_env)
        environment.update(extra or {})
        return environment

    def wine(self, arguments, timeout=90, extra_env=None, service=True, cwd=None):
        """Runs a Windows program to its end; gives the CompletedProcess (bytes). Its output
        goes through files, not pipes: a wineserver or a Wine service that this call starts
        inherits the streams and outlives the program, and a pipe would wait for them."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            process = subprocess.run(["wine", *map(str, arguments)], stdout=out, stderr=err, timeout=timeout,
                                     env=self.environment(extra_env, service), cwd=cwd or self.stage)
            out.seek(0)
            err.seek(0)
            return subprocess.CompletedProcess(process.args, process.returncode, out.read(), err.read())

    def start(self, arguments, extra_env=None, service=True, cwd=None):
        """Starts a Windows program and leaves it running; its output goes to a log in `work`."""
        log = open(self.work / f"{Path(str(arguments[0])).stem}-{time.monotonic_ns()}.log", "wb")
        return subprocess.Popen(["wine", *map(str, arguments)], stdout=log, stderr=subprocess.STDOUT,
                                env=self.environment(extra_env, service), cwd=cwd or self.stage)

    def processes(self, name):
        """Host process ids of this prefix's running Windows programs whose executable is
        `name` (any case), as Wine names them in the process list; zombies are left out."""
        found = []
        for entry in Path("/proc").iterdir():
            if not entry.name.isdigit():
                continue
            try:
                command = (entry / "cmdline").read_bytes().split(b"\0")[0].decode("utf-8", "replace")
                state = (entry / "stat").read_text().rsplit(")", 1)[1].split()[0]
                prefix = b"WINEPREFIX=" + str(self.prefix).encode()
                ours = prefix in (entry / "environ").read_bytes().split(b"\0")
            except (OSError, IndexError):
                continue
            program = command.replace("\\", "/").rsplit("/", 1)[-1]
            if ours and program.lower() == name.lower() and state != "Z":
                found.append(int(entry.name))
        return found

    def kill_all(self):
        """Ends every Windows program of this prefix at once."""
        subprocess.run(["wineserver", "-k"], env=self.environment(), capture_output=True, timeout=60)
        wait_until(lambda: not self.processes("lumiva-vpn.exe") and not self.processes("sing-box.exe"), 10)

    def qt_test(self, program, functions=(), extra_env=None):
        """Runs one of the build's Qt tests (tests/bin/PROGRAM.exe: the given functions, or
        all) with Qt's and MinGW's DLLs on its path; gives (its totals line or None, its
        failed functions, its report)."""
        report = self.work / f"{program}.txt"
        report.unlink(missing_ok=True)
        self.wine([f"{program}.exe", "-o", self.windows_path(report) + ",txt", *functions], timeout=600,
                  service=False, cwd=self.windows_build / "tests" / "bin",
                  extra_env={"WINEPATH": self.runtime_path(), **(extra_env or {})})
        text = report.read_text(encoding="utf-8", errors="replace") if report.exists() else ""
        totals = re.search(r"^Totals: .*$", text, re.M)
        failed = sorted(set(re.findall(r"^FAIL!  : \w+::(\w+)", text, re.M)))
        return (totals.group(0) if totals else None), failed, text

    def runtime_path(self):
        """WINEPATH for a program outside the package: Qt's DLLs and MinGW's runtime."""
        folders = [Path(os.environ["LUMIVA_WINDOWS_QT"]) / "bin"]
        for runtime in ("libstdc++-6.dll", "libwinpthread-1.dll"):
            found = subprocess.run(["x86_64-w64-mingw32-g++-posix", f"-print-file-name={runtime}"],
                                   capture_output=True, text=True).stdout.strip()
            folders.append(Path(found).resolve().parent)
        return ";".join(self.windows_path(folder) for folder in folders)

    def windows_path(self, path):
        return "Z:" + str(Path(path).resolve()).replace("/", "\\")

    # -- what a program left behind -----------------------------------------------------

    def user_dir(self):
        """The Windows user's profile folder (C:\\users\\NAME) in the prefix."""
        return self.prefix / "drive_c" / "users" / os.environ.get("USER", "root")

    def reg_query(self, key, value=None):
        """The text of `value` (None: the key's default value) under `key`, or None when
        the key or value is missing."""
        arguments = ["reg", "query", key] + (["/v", value] if value is not None else ["/ve"])
        result = self.wine(arguments, timeout=60, service=False)
        if result.returncode != 0:
            return None
        for line in result.stdout.decode("utf-8", "replace").splitlines():
            parts = line.strip().split(None, 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                return parts[2] if len(parts) == 3 else ""
        return None

    def reg_key_exists(self, key):
        return self.wine(["reg", "query", key], timeout=60, service=False).returncode == 0

    # -- the display --------------------------------------------------------------------

    def screenshot(self, path, window="root"):
        subprocess.run(["import", "-display", self.display, "-window", str(window), str(path)], check=True,
                       capture_output=True, timeout=30)
        return Path(path)

    def window(self, title="Lumiva VPN"):
        """The X window of the client's main window, or None."""
        result = subprocess.run(["xdotool", "search", "--name", f"^{title}$"], capture_output=True, text=True,
                                env=self.environment(), timeout=10)
        ids = result.stdout.split()
        return ids[0] if ids else None

    def press(self, key, title="Lumiva VPN"):
        """Sends a key to the client's window (the focused control takes it)."""
        window = wait_until(lambda: self.window(title), 15)
        if not window:
            raise Failure("the client's window is not on the display")
        subprocess.run(["xdotool", "key", "--window", window, key], env=self.environment(), check=True,
                       capture_output=True, timeout=10)

    def note(self, text):
        """Says where Wine differs from Windows; printed with the check's result."""
        self.notes.append(text)
