"""The engine service's guard on Windows, as far as Wine shows it: what the Base Filtering
Engine answers and what the service then claims, and the guard's kept intent in the machine's
registry, across a hard kill of the service and its way out (--unblock). The filters' effect
needs a real Windows (README, Checking on Windows)."""

import json
import os
import re
import shlex
import signal
import subprocess

from .console import LINKS
from .harness import Failure, wait_until
from .service import Caller, ServiceRun, connected, hello

STATE_KEY = r"HKLM\SOFTWARE\Lumiva\lumiva-vpn-service"
STATE_VALUE = "guard.json"
# What --unblock prints where the filtering engine cannot be opened, without spaces.
NO_ENGINE = "norulestoremove:theBaseFilteringEnginecannotbeopened("


def unblock(run):
    """Runs lumiva-vpn-service.exe --unblock on a terminal of its own (as ServiceRun starts the
    service); gives its exit code and what it printed, without spaces."""
    log = run.work / f"unblock-{len(list(run.work.glob('unblock-*')))}.log"
    command = shlex.join(["wine", "lumiva-vpn-service.exe", "--unblock"])
    result = subprocess.run(["script", "-q", "-e", "-c", command, str(log)], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=run.stage, timeout=120,
                            env=run.environment({"WINEPATH": run.runtime_path()}, False))
    text = log.read_text(encoding="utf-8", errors="replace")
    return result.returncode, re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\s", "", text)


def kept_intent(run):
    """The intent the service keeps in the registry, or None."""
    value = run.reg_query(STATE_KEY, STATE_VALUE)
    return json.loads(value) if value else None


def kill_services(run):
    for pid in run.processes("lumiva-vpn-service.exe"):
        os.kill(pid, signal.SIGKILL)
    if not wait_until(lambda: not run.processes("lumiva-vpn-service.exe"), 10):
        raise Failure("the service outlived SIGKILL")


def reply_to(caller, number):
    """The reply to request `number`, past the guard's own messages."""
    seen = caller.until(lambda seen: seen[-1].get("type") == "reply" and seen[-1].get("id") == number)
    return seen[-1]


def engine_answers(run):
    """The service claims a guard only where the filtering engine takes its filters and lists
    them back. Under Wine FwpmEngineOpen0 answers RPC_S_CANNOT_SUPPORT: the service says it
    has no guard, and --unblock says why."""
    # First, so that no lockdown of an earlier check is kept.
    code, printed = unblock(run)
    if code != 0:
        raise Failure(f"--unblock ended with {code}: {printed[-600:]}")
    service = ServiceRun(run)
    caller = Caller(service)
    guard = hello(caller).get("guard")
    if NO_ENGINE in printed:
        if guard != {"available": False, "holding": False, "allowLan": False, "lockdown": False}:
            raise Failure(f"with no filtering engine the service greets with the guard {guard}")
        run.note("fwpuclnt.dll's FwpmEngineOpen0 answers RPC_S_CANNOT_SUPPORT (1764) and the rest of it "
                 "are stubs: no filter is ever added here, so the guard's filters and what they let "
                 "through need a real Windows (README, Checking on Windows)")
        return
    # An engine that opens: a connect puts filters in force that the engine lists back.
    if not guard or guard.get("available") is not True:
        raise Failure(f"the filtering engine opens, but the service greets with the guard {guard}")
    caller.send({"type": "connect", "id": 1, "engine": "bunkerVless", "link": LINKS["vless"]})
    caller.until(lambda seen: connected(seen) and {"type": "reply", "id": 1} in seen)
    caller.send({"type": "status", "id": 2})
    if caller.next().get("guard", {}).get("holding") is not True:
        raise Failure("connected, the service says its guard does not hold")
    kill_services(run)
    code, printed = unblock(run)
    if "removedtheguard'srules" not in printed:
        raise Failure(f"the engine took the guard's filters but lists none of them back: {printed[-600:]}")


def lockdown_kept(run):
    """A lockdown set through the pipe lives in the machine's registry (HKLM\\SOFTWARE, which
    an upgrade leaves), comes back when the service starts after a hard kill, and --unblock
    clears it there."""
    code, printed = unblock(run)
    if code != 0:
        raise Failure(f"--unblock ended with {code}: {printed[-600:]}")
    service = ServiceRun(run)
    caller = Caller(service)
    hello(caller)
    caller.send({"type": "guard", "id": 1, "allowLan": True, "lockdown": True})
    if reply_to(caller, 1) != {"type": "reply", "id": 1}:
        raise Failure("the guard's settings were refused")
    kept = kept_intent(run)
    if not kept or kept.get("lockdown") is not True or kept.get("allowLan") is not True:
        raise Failure(f"{STATE_KEY} keeps {kept}")
    kill_services(run)

    again = ServiceRun(run)
    guard = hello(Caller(again)).get("guard", {})
    if guard.get("lockdown") is not True or guard.get("allowLan") is not True:
        raise Failure(f"after a hard kill the service greets with the guard {guard}")
    kill_services(run)

    code, printed = unblock(run)
    cleared = "thekeptintentnolongerasksforprotectionorlockdown(HKEY_LOCAL_MACHINE\\SOFTWARE\\Lumiva\\"
    if code != 0 or cleared not in printed:
        raise Failure(f"--unblock ended with {code}: {printed[-600:]}")
    kept = kept_intent(run)
    if not kept or kept.get("lockdown") is not False or kept.get("allowLan") is not True:
        raise Failure(f"after --unblock {STATE_KEY} keeps {kept}")
    run.note("Wine keeps no security descriptor of a registry key either: that the guard's key is for "
             "SYSTEM and Administrators alone needs a real Windows (README, Checking on Windows)")


CHECKS = [
    ("guard: the service claims a guard only where the filtering engine takes it", engine_answers),
    ("guard: a kept lockdown lives in the machine's registry, across a hard kill, until --unblock",
     lockdown_kept),
]
