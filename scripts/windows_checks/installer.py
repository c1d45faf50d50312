"""The installer under Wine: the staged package compiled by the CMake target "installer", installed and uninstalled silently, and an upgrade and an uninstall that meet
a running, connected client, which is the usual case (closing the window leaves it in the
tray with its tunnel up); a folder outside Program Files refused; and the last page's
"Запустить Lumiva VPN", which leaves starting the client to the shell."""

import subprocess
import threading
import time
from types import SimpleNamespace

from .guard import STATE_KEY, kept_intent, reply_to
from .harness import Failure, wait_until
from .service import MACHINE_PIPE, Caller, hello

INSTALL_DIR = r"C:\Program Files\Lumiva VPN"
SCHEME_COMMAND = r"HKLM\Software\Classes\duvozedad\shell\open\command"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Lumiva VPN"
SETTINGS_KEY = r"HKCU\Software\Lumiva\lumiva-vpn"
SERVICE_NAME = "LumivaVPN"
SERVICE_KEY = r"HKLM\System\CurrentControlSet\Services\LumivaVPN"
RUN_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"
DEMO_LINK = "duvozedad://auth?token=lumiva-demo-key"
INSTALLED = ["lumiva-vpn.exe", "lumiva-vpn-cli.exe", "sing-box.exe", "Qt6Core.dll", "platforms/qwindows.dll",
             "lumiva-vpn-service.exe", "uninstall.exe"]


def install_dir(run):
    return run.prefix / "drive_c" / "Program Files" / "Lumiva VPN"


def setup_exe(run):
    """The installer of the staged package, made once a run by the CMake target "installer"
    (the package staged again, then makensis)."""
    output = run.windows_build / "lumiva-vpn-1.0.0-setup.exe"
    if not getattr(run, "installer_made", False):
        result = subprocess.run(["cmake", "--build", str(run.windows_build), "--target", "installer"],
                                capture_output=True, timeout=900)
        if result.returncode != 0 or not output.exists():
            raise Failure(f"the installer target ended with {result.returncode}: {result.stdout[-1500:]!r}")
        run.installer_made = True
    return output


def run_setup(run):
    """Runs the installer silently to its end; gives its exit code and how long it took."""
    started = time.monotonic()
    result = run.wine([setup_exe(run), "/S"], timeout=300, service=False)
    return result.returncode, time.monotonic() - started


def installed(run):
    if not (install_dir(run) / "uninstall.exe").exists():
        code, _ = run_setup(run)
        if code != 0:
            raise Failure(f"the installer ended with {code}")


def reports(run, state):
    return sum(1 for line in run.devlog_lines() if f'"state":"{state}"' in line.replace(" ", ""))


def connect_installed_client(run):
    """Starts the installed client with the demo key's link, signed out first: it signs in
    and connects. Gives the host process ids of the client and of its engine."""
    run.wine(["reg", "delete", r"HKCU\Software\Lumiva", "/f"], service=False)
    connected = reports(run, "connected")
    run.start([install_dir(run) / "lumiva-vpn.exe", DEMO_LINK], cwd=install_dir(run))
    if not wait_until(lambda: reports(run, "connected") > connected and run.processes("sing-box.exe"), 120):
        raise Failure("the installed client did not connect with the demo key")
    if "not by LocalSystem" in run.devlog_lines()[-1]:
        run.note("the service manager runs the service as the signed-in user, not LocalSystem: the client "
                 "passes its pipe by and runs sing-box itself (README, Checking on Windows)")
    return run.processes("lumiva-vpn.exe"), run.processes("sing-box.exe")


def installed_service(run):
    """A caller of the installed service, at the machine's pipe; the service is started first
    where the end of an earlier check ended it."""
    if service_state(run) != "RUNNING":
        # Wine keeps no DACL of a folder, so the service refuses the configuration folder it
        # made at its first start; the installer removes it before it starts the service.
        subprocess.run(["rm", "-rf", str(install_dir(run) / "engine-config")])
        run.wine(["sc", "start", SERVICE_NAME], timeout=60, service=False)
    tests = run.windows_build / "tests" / "bin"

    def answers():
        relay = subprocess.run(["wine", "pipe-relay.exe", MACHINE_PIPE], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=tests, timeout=30,
                               env=run.environment({"WINEPATH": run.runtime_path()}, False))
        return relay.returncode == 0

    if not wait_until(answers, 60):
        raise Failure(f"the installed service does not answer at its pipe ({service_state(run)})")
    return Caller(SimpleNamespace(run=run, pipe=MACHINE_PIPE, tests=tests))


def when_gone(run, pids, action):
    """Runs `action` while watching `pids`; gives its result and when each pid ended."""
    gone = {}
    done = threading.Event()

    def watch():
        while True:
            last = done.is_set()  # one more look once the action is over
            alive = set(run.processes("lumiva-vpn.exe") + run.processes("sing-box.exe"))
            gone.update({pid: time.monotonic() for pid in pids if pid not in alive and pid not in gone})
            if last:
                return
            time.sleep(0.05)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        return action(), gone
    finally:
        done.set()
        watcher.join()


def user_file(run, name):
    """Where the client of the prefix's user keeps `name`, or None when it is nowhere."""
    return next(iter(run.user_dir().rglob(name)), None)


def service_state(run):
    """The service's state as sc.exe names it (RUNNING, STOPPED, …), or None when there is none."""
    result = run.wine(["sc", "query", "LumivaVPN"], timeout=60, service=False)
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if line.strip().startswith("STATE"):
            return line.split()[-1]
    return None


def check_service(run):
    """The service as the installer makes it: its program quoted, LocalSystem, started with
    Windows and running now."""
    expected = {"ImagePath": f'"{INSTALL_DIR}\\lumiva-vpn-service.exe"', "ObjectName": "LocalSystem",
                "Start": "0x2", "DisplayName": "Lumiva VPN"}
    found = {name: run.reg_query(SERVICE_KEY, name) for name in expected}
    if found != expected:
        raise Failure(f"the service is registered as {found}")
    if not wait_until(lambda: service_state(run) == "RUNNING", 30):
        raise Failure(f"the service is {service_state(run)}, not running")
    # Its log, made for SYSTEM and Administrators alone: the installer removed any earlier one.
    log = install_dir(run) / "lumiva-vpn-service.log"
    if not wait_until(lambda: log.exists() and "listening" in log.read_text(errors="replace"), 30):
        raise Failure("the service keeps no log beside it")
    if not run.reg_key_exists(STATE_KEY):
        raise Failure(f"the service made no {STATE_KEY} for the guard's state")
    if run.reg_query(SERVICE_KEY, "FailureActions") is None:
        run.note("sc.exe failure fails (no failure actions in Wine's service manager): the restarts "
                 "after a crash need a real Windows (README, Checking on Windows)")


def installs_silently(run):
    code, _ = run_setup(run)
    if code != 0:
        raise Failure(f"the installer ended with {code}")
    missing = [name for name in INSTALLED if not (install_dir(run) / name).is_file()]
    if missing:
        raise Failure(f"not installed: {missing}")
    if (install_dir(run) / "setup-helper").exists():
        raise Failure("the installer left its setup-helper folder in the installation")
    command = run.reg_query(SCHEME_COMMAND)
    if command != f'"{INSTALL_DIR}\\lumiva-vpn.exe" "%1"':
        raise Failure(f"the scheme opens links with {command!r}")
    uninstall = run.reg_query(UNINSTALL_KEY, "UninstallString")
    if uninstall != f'"{INSTALL_DIR}\\uninstall.exe"':
        raise Failure(f"the Apps & Features entry runs {uninstall!r}")
    check_service(run)


def refuses_folder_outside_program_files(run):
    """The service runs as LocalSystem from the installation: /D= may not name a folder that
    a user may change, or climb out of Program Files to one."""
    for folder in (r"C:\Lumiva2", r"C:\Program Files\..\Lumiva3", r"C:\Program Files"):
        # NSIS reads /D= unquoted from the raw command line: the folder goes as its words.
        result = run.wine([setup_exe(run), "/S", *f"/D={folder}".split(" ")], timeout=300, service=False)
        if result.returncode != 2:
            raise Failure(f"the installer into {folder} ended with {result.returncode}, not 2")
    for name in ("Lumiva2", "Lumiva3"):
        if (run.prefix / "drive_c" / name).exists():
            raise Failure(f"the refused installer made C:\\{name}")
    if (run.prefix / "drive_c" / "Program Files" / "uninstall.exe").exists():
        raise Failure("the refused installer wrote into Program Files itself")


def windows_processes(run):
    """Every Windows process of the prefix as wmic lists it: {pid: (name, parent pid)}."""
    result = run.wine(["wmic", "process", "get", "Name,ParentProcessId,ProcessId"], timeout=60, service=False)
    found = {}
    for line in result.stdout.decode("utf-16", "replace").splitlines()[1:]:
        parts = line.split()
        if len(parts) >= 3 and parts[-1].isdigit() and parts[-2].isdigit():
            found[int(parts[-1])] = (" ".join(parts[:-2]), int(parts[-2]))
    return found


def installer_window(run):
    """The X window of the installer's wizard, or None (xdotool's own search does not read
    its Cyrillic title)."""
    found = subprocess.run(["xdotool", "search", "--name", "Lumiva VPN"], capture_output=True, text=True,
                           env=run.environment(), timeout=10).stdout.split()
    for window in found:
        title = subprocess.run(["xdotool", "getwindowname", window], capture_output=True, env=run.environment(),
                               timeout=10).stdout.decode("utf-8", "replace").strip()
        if title == "Установка Lumiva VPN":
            return window
    return None


def finish_page_leaves_client_to_shell(run):
    """Run by hand, the installer's last page starts the client when told: through the shell,
    never as a child of the elevated installer."""
    installed(run)
    run.wine(["reg", "delete", r"HKCU\Software\Lumiva", "/f"], service=False)
    setup = run.start([setup_exe(run)])
    name = setup_exe(run).name.lower()
    installers = wait_until(lambda: [pid for pid, (image, _) in windows_processes(run).items()
                                     if image.lower() == name], 30)
    if not installers:
        raise Failure("the installer does not run")
    # Return does nothing while the files are copied, and presses "Готово" on the last page,
    # with "Запустить Lumiva VPN" ticked as it comes.
    window = wait_until(lambda: installer_window(run), 30)
    if not window:
        raise Failure("no installer window")
    deadline = time.monotonic() + 180
    while setup.poll() is None and time.monotonic() < deadline:
        subprocess.run(["xdotool", "key", "--window", window, "Return"], env=run.environment(), capture_output=True,
                       timeout=10)
        time.sleep(2)
    if setup.poll() is None:
        raise Failure("the installer did not end on its last page")
    clients = wait_until(lambda: [(pid, parent) for pid, (image, parent) in windows_processes(run).items()
                                  if image.lower() == "lumiva-vpn.exe"], 30)
    if not clients:
        raise Failure("\"Запустить Lumiva VPN\" started no client")
    if any(parent in installers for _, parent in clients):
        raise Failure(f"the client is the installer's child: {clients}, the installer {installers}")
    run.note("no elevation and one account: that the shell starts the client unelevated, as the signed-in "
             "user, takes a Windows (README, Checking on Windows)")


def upgrade_over_running_client(run):
    installed(run)
    # An older build, as far as bytes go: every installed file gets a tail that a PE
    # loader ignores, so any file the upgrade skipped still shows it afterwards.
    for path in install_dir(run).rglob("*"):
        if path.is_file():
            with open(path, "ab") as file:
                file.write(b"\0an older build")
    # A lockdown the installed service keeps, which the upgrade must not lose.
    caller = installed_service(run)
    hello(caller)
    caller.send({"type": "guard", "id": 1, "allowLan": False, "lockdown": True})
    if reply_to(caller, 1) != {"type": "reply", "id": 1}:
        raise Failure("the installed service refused the lockdown")
    caller.close()
    clients, engines = connect_installed_client(run)
    (code, took), gone = when_gone(run, clients + engines, lambda: run_setup(run))
    if code != 0:
        raise Failure(f"the upgrade ended with {code} after {took:.1f} s")
    left = [pid for pid in run.processes("lumiva-vpn.exe") + run.processes("sing-box.exe") if pid in clients + engines]
    if left:
        raise Failure(f"the client or its engine still runs after the upgrade: {left}")
    stale = [str(path.relative_to(run.stage)) for path in run.stage.rglob("*")
             if path.is_file() and (install_dir(run) / path.relative_to(run.stage)).read_bytes() != path.read_bytes()]
    if stale:
        raise Failure(f"the upgrade left old files: {stale[:10]}")
    if not run.reg_key_exists(SETTINGS_KEY):
        raise Failure("the upgrade lost the client's settings and stored key")
    check_service(run)
    caller = installed_service(run)
    guard = hello(caller).get("guard", {})
    if guard.get("lockdown") is not True or (kept_intent(run) or {}).get("lockdown") is not True:
        raise Failure(f"the upgrade lost the kept lockdown: the service greets with {guard}")
    caller.send({"type": "unblock", "id": 1})
    reply_to(caller, 1)
    caller.close()
    # Asked to quit, the client stops its engine and then ends; killed, it would leave the
    # engine to be stopped after it.
    if max(gone[pid] for pid in engines) > min(gone[pid] for pid in clients):
        raise Failure("the client ended before its engine: it was not asked to quit")


def quit_clients_stops_orphaned_engine(run):
    installed(run)
    # The engine of a client that runs sing-box itself: with the service stopped, the
    # client does not reach it.
    run.wine(["sc", "stop", "LumivaVPN"], timeout=60, service=False)
    if not wait_until(lambda: service_state(run) in ("STOPPED", None), 30):
        raise Failure(f"the service did not stop: {service_state(run)}")
    clients, engines = connect_installed_client(run)
    for client in clients:
        subprocess.run(["kill", "-KILL", str(client)])
    wait_until(lambda: not run.processes("lumiva-vpn.exe"), 10)
    if run.processes("sing-box.exe") != engines:
        raise Failure("the engine did not outlive its killed client")
    # An engine of another folder (the staged package's, on a copy of the same
    # configuration) is no business of this installation's.
    config = run.work / "other-engine.json"
    config.write_bytes(user_file(run, "lumiva_sb.json").read_bytes())
    other = run.start([run.stage / "sing-box.exe", "run", "-c", run.windows_path(config)])
    if not wait_until(lambda: len(run.processes("sing-box.exe")) == len(engines) + 1, 30):
        raise Failure("the staged sing-box.exe did not start")
    result = run.wine([install_dir(run) / "lumiva-vpn-cli.exe", "--quit-clients"], service=False,
                      cwd=install_dir(run))
    if result.returncode != 0 or result.stderr.strip():
        raise Failure(f"--quit-clients gave {result.returncode} {result.stderr!r}")
    if any(engine in run.processes("sing-box.exe") for engine in engines):
        raise Failure("the orphaned engine still runs")
    if other.poll() is not None:
        raise Failure(f"--quit-clients ended another folder's engine (exit {other.poll()})")


def uninstalls_silently(run):
    installed(run)
    connect_installed_client(run)
    run.wine(["reg", "add", RUN_KEY, "/v", "Lumiva VPN", "/d", f'"{INSTALL_DIR}\\lumiva-vpn.exe" --hidden', "/f"],
             service=False)
    # sing-box's configuration lies with the engine service when the client reached it,
    # else with the client, beside its engine record.
    service_config = install_dir(run) / "engine-config" / "lumiva_sb.json"
    secrets = [service_config] if service_config.exists() else [user_file(run, "lumiva_sb.json"),
                                                                user_file(run, "engine.json")]
    if None in secrets or not run.reg_key_exists(SETTINGS_KEY):
        raise Failure(f"the connected client left no configuration, engine record or settings: {secrets}")
    # With _? it runs in place and waits; it cannot remove its own running executable.
    # NSIS reads _? unquoted from the raw command line, so the folder goes as its words,
    # which Wine joins with single spaces.
    result = run.wine([install_dir(run) / "uninstall.exe", "/S", *f"_?={INSTALL_DIR}".split(" ")], timeout=300,
                      service=False)
    if result.returncode != 0:
        raise Failure(f"the uninstaller ended with {result.returncode}")
    if run.processes("lumiva-vpn.exe") or run.processes("sing-box.exe"):
        raise Failure("the client or its engine outlived the uninstall")
    left = [str(path.relative_to(install_dir(run))) for path in install_dir(run).rglob("*")
            if path.name != "uninstall.exe"] if install_dir(run).exists() else []
    if left:
        raise Failure(f"the uninstaller left {left[:10]}")
    kept = [str(path) for path in secrets if path.exists()]
    if kept:
        raise Failure(f"the uninstaller left the client's secrets: {kept}")
    for key in (UNINSTALL_KEY, r"HKLM\Software\Classes\duvozedad"):
        if run.reg_key_exists(key):
            raise Failure(f"the uninstaller left {key}")
    if service_state(run) is not None:
        raise Failure(f"the uninstaller left the service, {service_state(run)}")
    if run.reg_key_exists(STATE_KEY):
        raise Failure(f"the uninstaller left the guard's state in {STATE_KEY}")
    if run.reg_query(RUN_KEY, "Lumiva VPN") is not None:
        raise Failure("the uninstaller left start at login in the Run key")
    # Silent, it keeps the settings, as its question's default answer does.
    if not run.reg_key_exists(SETTINGS_KEY):
        raise Failure("a silent uninstall removed the settings it keeps by default")
    subprocess.run(["rm", "-rf", str(install_dir(run))])


CHECKS = [
    ("installer: the staged package installs silently, files, keys and the running service in place",
     installs_silently),
    ("installer: a folder outside Program Files is refused", refuses_folder_outside_program_files),
    ("installer: its last page leaves starting the client to the shell", finish_page_leaves_client_to_shell),
    ("installer: an upgrade over a running, connected client ends it, replaces every file and keeps the "
     "lockdown", upgrade_over_running_client),
    ("installer: --quit-clients stops an engine whose client was killed, not another folder's engine",
     quit_clients_stops_orphaned_engine),
    ("installer: a silent uninstall with the client running removes the service, files, keys, the guard's "
     "state, start at login and secrets",
     uninstalls_silently),
]
