"""The client, lumiva-vpn.exe, under Wine: its window, one client per session, the key
stored through DPAPI, the engine started and stopped, a tunnel taken over after a hard
kill, and the sign-in scheme in the registry."""

import json
import subprocess
import time

from .harness import Failure, wait_until

SETTINGS = r"HKCU\Software\Lumiva"
SCHEME_MACHINE = r"HKLM\Software\Classes\duvozedad"
SCHEME_USER = r"HKCU\Software\Classes\duvozedad"
DEMO_LINK = "duvozedad://auth?token=lumiva-demo-key"
# The grace after which the runner kills a sing-box that did not end when asked.
STOP_GRACE = 1.5


def forget_sign_in(run):
    run.wine(["reg", "delete", SETTINGS, "/f"], service=False)


def subscription_requests(run, what="demo key → 200"):
    return run.demo_log().count(what)


def reports(run):
    return [json.loads(line) for line in run.devlog_lines()]


def single_client(run):
    clients = run.processes("lumiva-vpn.exe")
    if len(clients) != 1:
        raise Failure(f"{len(clients)} lumiva-vpn.exe run")


def connect_with_demo_key(run):
    """Starts the client with the demo key's link: it signs in and connects; gives once
    its report says connected and the engine runs."""
    forget_sign_in(run)
    connected = sum(1 for report in reports(run) if report.get("state") == "connected")
    run.start(["lumiva-vpn.exe", DEMO_LINK])
    if not wait_until(lambda: sum(1 for report in reports(run) if report.get("state") == "connected") > connected,
                      60):
        raise Failure(f"no \"connected\" report; the service saw: {run.demo_log()[-400:]!r}")
    if len(run.processes("sing-box.exe")) != 1:
        raise Failure(f"{len(run.processes('sing-box.exe'))} sing-box.exe run while connected")


def window_draws(run):
    run.start(["lumiva-vpn.exe"])
    if not wait_until(run.window, 45):
        raise Failure("no window")
    time.sleep(3)  # the first frames and the logo's fade-in
    shot = run.screenshot(run.screenshots / "client-window.png", window=run.window())
    colours = int(subprocess.run(["convert", str(shot), "-format", "%k", "info:"], capture_output=True,
                                 text=True, check=True).stdout)
    # A drawn page has its glows and text in thousands of shades; a blank or black one has a few.
    if colours < 1000:
        raise Failure(f"the window shows {colours} colours: not drawn ({shot})")


def one_client_per_session(run):
    forget_sign_in(run)
    expired = subscription_requests(run, "expired demo key → 403")
    # Three starts at once, one with a link, as a double click and a link while the
    # client starts: whichever takes the session's lock first is the client, the other
    # two hand over and end.
    starts = [run.start(["lumiva-vpn.exe"]), run.start(["lumiva-vpn.exe"]),
              run.start(["lumiva-vpn.exe", "duvozedad://auth?token=lumiva-demo-expired"])]
    if not wait_until(lambda: sum(start.poll() is not None for start in starts) >= 2, 40):
        raise Failure("the later starts did not end")
    ended = [start.poll() for start in starts if start.poll() is not None]
    if len(ended) != 2 or any(code != 0 for code in ended):
        raise Failure(f"the starts ended with {ended}")
    single_client(run)
    # The link reached the client, which checked its key with the service.
    if not wait_until(lambda: subscription_requests(run, "expired demo key → 403") > expired, 30):
        raise Failure("the link never reached the service")


def stored_key_survives_restart(run):
    connect_with_demo_key(run)
    run.kill_all()
    stored = run.reg_query(SETTINGS + r"\lumiva-vpn", "sub_token")
    if not stored:
        raise Failure("no sub_token stored")
    if "lumiva-demo-key" in stored or "lumiva-demo-key".encode().hex() in stored.lower():
        raise Failure(f"the key is stored in the clear: {stored[:80]}")
    before = subscription_requests(run)
    run.start(["lumiva-vpn.exe"])
    if not wait_until(lambda: subscription_requests(run) > before, 45):
        raise Failure("the restarted client did not fetch the subscription with the stored key")


def engine_starts_and_stops(run):
    connect_with_demo_key(run)
    engine = run.processes("sing-box.exe")[0]
    asked = time.monotonic()
    run.press("space")  # the main page starts on the orb: a press disconnects
    if not wait_until(lambda: engine not in run.processes("sing-box.exe"), 10, step=0.05):
        raise Failure("sing-box.exe still runs 10 s after disconnect")
    took = time.monotonic() - asked
    if run.ctrl_break_reaches_engine is False:
        run.note(f"sing-box.exe ended {took:.1f} s after disconnect: CTRL_BREAK_EVENT cannot be delivered "
                 "(see the runner test), so the runner ended it at once instead of asking")
    elif took >= STOP_GRACE:
        raise Failure(f"sing-box.exe ended {took:.1f} s after disconnect: only the kill after the grace ended it")
    single_client(run)


def adoption_after_hard_kill(run):
    connect_with_demo_key(run)
    engine = run.processes("sing-box.exe")[0]
    for client in run.processes("lumiva-vpn.exe"):
        subprocess.run(["kill", "-KILL", str(client)])
    wait_until(lambda: not run.processes("lumiva-vpn.exe"), 10)
    # Wine takes the killed client's window (and its pipe) down a moment later.
    wait_until(lambda: not run.window(), 20)
    if run.processes("sing-box.exe") != [engine]:
        raise Failure("the engine did not outlive the killed client")
    restart = run.start(["lumiva-vpn.exe"])
    if not wait_until(lambda: run.window() or restart.poll() is not None, 45):
        raise Failure("no window after the restart")
    if restart.poll() == 0:
        # The start handed itself over and ended: Wine had not yet taken the killed
        # client's pipe down. On Windows a killed process's handles close with it.
        run.note("the first start after the hard kill found the killed client's pipe still there and "
                 "ended; the next start took over")
        run.start(["lumiva-vpn.exe"])
        if not wait_until(run.window, 45):
            raise Failure("no window after the second restart")
    time.sleep(3)
    window = run.window()
    if not window:
        raise Failure("the restarted client's window went away")
    run.screenshot(run.screenshots / "client-adopted.png", window=window)
    # Taken over, it shows the tunnel as connected: the orb's press disconnects it. Not
    # taken over, the press connects a second sing-box.
    run.press("space")
    if not wait_until(lambda: not run.processes("sing-box.exe"), 10, step=0.05):
        raise Failure(f"after the restart's disconnect sing-box.exe runs: {run.processes('sing-box.exe')} "
                      f"(the killed client's was {engine})")


def scheme_registration(run):
    client = run.windows_path(run.stage / "lumiva-vpn.exe")
    command = f'"{client}" "%1"'
    for key in (SCHEME_USER, SCHEME_MACHINE):
        run.wine(["reg", "delete", key, "/f"], service=False)

    def start_and_end():
        run.start(["lumiva-vpn.exe"])
        if not wait_until(run.window, 45):
            raise Failure("no window")
        run.kill_all()

    # Nothing registered: this copy registers itself for its user.
    start_and_end()
    written = run.reg_query(SCHEME_USER + r"\shell\open\command")
    if written != command:
        raise Failure(f"a copy with no registration wrote {written!r}, not {command!r}")
    # The installed client (the machine's registration names it) takes its user's links
    # back from another copy registered for the user.
    other = r"C:\windows\system32\notepad.exe"
    run.wine(["reg", "add", SCHEME_MACHINE + r"\shell\open\command", "/ve", "/d", command, "/f"], service=False)
    run.wine(["reg", "add", SCHEME_USER + r"\shell\open\command", "/ve", "/d", f'"{other}" "%1"', "/f"],
             service=False)
    start_and_end()
    if run.reg_key_exists(SCHEME_USER):
        raise Failure("the installed client left another copy's per-user registration in place")
    # A portable copy never writes over a working registration of the machine's.
    run.wine(["reg", "add", SCHEME_MACHINE + r"\shell\open\command", "/ve", "/d", f'"{other}" "%1"', "/f"],
             service=False)
    start_and_end()
    if run.reg_key_exists(SCHEME_USER):
        raise Failure("a portable copy registered itself over the machine's working registration")
    run.wine(["reg", "delete", SCHEME_MACHINE, "/f"], service=False)


CHECKS = [
    ("client: the window draws", window_draws),
    ("client: one client per session, later starts hand over and end", one_client_per_session),
    ("client: the stored key survives a restart, protected", stored_key_survives_restart),
    ("client: the engine starts, connects and stops on disconnect", engine_starts_and_stops),
    ("client: a hard kill while connected, the next start takes the tunnel over", adoption_after_hard_kill),
    ("client: the sign-in scheme in the registry", scheme_registration),
]
