"""lumiva-vpn-service.exe on a pipe of its own, with the stand-in engine as its sing-box:
the protocol spoken through pipe-relay.exe (a client's end of the pipe, its bytes on the
relay's standard input and output, since the host cannot open Wine's pipes), connects and
disconnects over and over, by the protocol and by the client, the pipe's first instance
kept to the service that made it and its instances capped, the client's refusal of a pipe
that LocalSystem does not serve, and the service's refusal of a configuration folder that
others may read."""

import json
import os
import queue
import re
import secrets
import shlex
import signal
import struct
import subprocess
import threading
import time
from pathlib import Path

from .console import LINKS
from .harness import Failure, wait_until

# The service's own pipe, which clients trust only when LocalSystem serves it.
MACHINE_PIPE = "LumivaVPN"
# pipe_rules::maxInstances: callers at once, the one that waits for the next included.
MAX_INSTANCES = 64
DEMO_LINK = "duvozedad://auth?token=lumiva-demo-key"
# The protocol the service speaks, as service_message.h says it.
PROTOCOL_VERSION = int(re.search(r"constexpr int protocolVersion = (\d+);", (
    Path(__file__).resolve().parents[2] / "src" / "engine" / "service_message.h").read_text()).group(1))


class ServiceRun:
    """The service started on a pipe named for this run, its configuration in scratch."""

    def __init__(self, run, engine_script=None, console=True, pipe=None):
        self.run = run
        self.engine_script = engine_script
        self.console = console
        self.pipe = pipe or f"LumivaTest-{secrets.token_hex(4)}"
        self.tests = run.windows_build / "tests" / "bin"
        self.config = self.fresh_config()
        self.process, self.log = self.start()
        if not wait_until(lambda: self.listening() or self.process.poll() is not None, 30):
            raise Failure(f"the service did not start listening: {self.output()[-800:]}")
        if self.process.poll() is not None:
            raise Failure(f"the service ended with {self.process.returncode}: {self.output()[-800:]}")

    def listening(self):
        if self.console:
            return "listening" in self.output()
        # Without a console nothing is printed: the pipe tells. No pipes for the relay's
        # streams, which a Wine service it starts would inherit and hold open.
        relay = subprocess.run(["wine", "pipe-relay.exe", self.pipe], stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=self.tests, timeout=30,
                               env=self.run.environment(self.environment(), False))
        return relay.returncode == 0

    def fresh_config(self):
        """A configuration folder for a service to make: for SYSTEM and Administrators
        alone, which one that is there already must be."""
        return self.run.work / f"service-{self.pipe}-{secrets.token_hex(4)}"

    def start(self, config=None):
        """Starts the service, on a terminal of its own (`script`) unless told otherwise:
        without a console Qt sends its log to the debugger, where Wine shows nothing."""
        log = self.run.work / f"{self.pipe}-{len(list(self.run.work.glob(self.pipe + '-*')))}.log"
        log.touch()
        command = ["wine", "lumiva-vpn-service.exe", "--listen", self.pipe, "--config-dir",
                   self.run.windows_path(config or self.config), "--engine-dir", self.run.windows_path(self.tests)]
        if self.console:
            command = ["script", "-q", "-e", "-f", "-c", shlex.join(command), str(log)]
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL, env=self.run.environment(self.environment(), False),
                                   cwd=self.run.stage)
        return process, log

    def environment(self):
        environment = {"WINEPATH": self.run.runtime_path()}
        if self.engine_script:
            environment["STANDIN_SCRIPT"] = json.dumps(self.engine_script)
        return environment

    def output(self, log=None):
        """What the service printed, without the terminal's control sequences and spaces
        (Wine's console moves the cursor over a space)."""
        text = (log or self.log).read_text(encoding="utf-8", errors="replace")
        return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]|\s", "", text)


class Caller:
    """A client's connection through pipe-relay.exe: framed JSON both ways."""

    def __init__(self, service):
        self.relay = subprocess.Popen(["wine", "pipe-relay.exe", service.pipe], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=service.tests,
                                      env=service.run.environment({"WINEPATH": service.run.runtime_path()}, False))
        self.messages = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        stream = self.relay.stdout
        while True:
            header = stream.read(4)
            if len(header) < 4:
                self.messages.put(None)
                return
            self.messages.put(json.loads(stream.read(struct.unpack(">I", header)[0])))

    def send(self, message):
        body = json.dumps(message).encode()
        self.relay.stdin.write(struct.pack(">I", len(body)) + body)
        self.relay.stdin.flush()

    def next(self, timeout=30):
        try:
            message = self.messages.get(timeout=timeout)
        except queue.Empty:
            raise Failure(f"no message from the service within {timeout} s") from None
        if message is None:
            self.relay.wait(timeout=30)
            raise Failure(f"the connection closed: {self.relay.stderr.read().decode(errors='replace')}")
        return message

    def until(self, done, timeout=30):
        """The messages that arrive until `done` accepts the list of them."""
        seen = []
        while not seen or not done(seen):
            seen.append(self.next(timeout))
        return seen

    def close(self):
        self.relay.stdin.close()
        self.relay.wait(timeout=30)


def connected(seen):
    """Whether the engine's running state is among the messages (it also names the TUN device)."""
    return any(message.get("type") == "state" and message.get("phase") == "running" for message in seen)


def protocol(run):
    service = ServiceRun(run)
    caller = Caller(service)
    caller.send({"type": "hello", "version": PROTOCOL_VERSION})
    hello = caller.next()
    if hello.get("type") != "hello" or hello.get("version") != PROTOCOL_VERSION or hello.get("phase") != "idle":
        raise Failure(f"the greeting was answered with {hello}")
    caller.send({"type": "status", "id": 1})
    status = caller.next()
    # The guard's state comes with it (guard.py checks that).
    if {key: value for key, value in status.items() if key != "guard"} != {"type": "status", "id": 1,
                                                                          "phase": "idle"}:
        raise Failure(f"the status was {status}")

    caller.send({"type": "connect", "id": 2, "engine": "bunkerVless", "link": LINKS["vless"], "note": "check"})
    # The reply comes once the engine is launched, among its events.
    seen = caller.until(lambda seen: connected(seen) and {"type": "reply", "id": 2} in seen)
    # The guard says so among them when its state changes (guard.py checks that).
    seen = [message for message in seen if message.get("type") != "guard"]
    phases = [message["phase"] for message in seen if message.get("type") == "state"]
    if phases != ["starting", "running"] or len(seen) != 3:
        raise Failure(f"the connect brought {seen}")
    if not wait_until(lambda: run.processes("sing-box.exe"), 10):
        raise Failure("the stand-in engine does not run")
    config = service.config / "lumiva_sb.json"
    if not config.exists():
        raise Failure(f"no sing-box configuration in {service.config}")
    caller.send({"type": "status", "id": 3})
    status = caller.next()
    if status.get("phase") != "running" or status.get("mine") is not True or status.get("note") != "check":
        raise Failure(f"the owner's status was {status}")

    caller.send({"type": "disconnect", "id": 4})
    seen = caller.until(lambda seen: seen[-1].get("type") == "reply")
    if seen[-1] != {"type": "reply", "id": 4}:
        raise Failure(f"the disconnect was answered with {seen}")
    if not wait_until(lambda: not run.processes("sing-box.exe"), 10):
        raise Failure("the stand-in engine still runs after the disconnect")
    caller.close()
    # The caller as impersonation gave it: a SID and the session, never what it claims.
    if not re.search(r"caller.*\(accountS-1-5-[0-9-]+,session[0-9]+,pid[0-9]+\)connected", service.output()):
        raise Failure(f"the service's log names no caller by its SID: {service.output()[-800:]}")


def hello(caller):
    caller.send({"type": "hello", "version": PROTOCOL_VERSION})
    greeting = caller.next()
    if greeting.get("type") != "hello":
        raise Failure(f"the greeting was answered with {greeting}")
    return greeting


def repeated_cycles(run):
    """Five connects and disconnects on one connection, each engine gone before the next,
    and a new caller answered at once after them."""
    service = ServiceRun(run, console=False)
    caller = Caller(service)
    hello(caller)
    for cycle in range(1, 6):
        connect, disconnect = 2 * cycle, 2 * cycle + 1
        caller.send({"type": "connect", "id": connect, "engine": "bunkerVless", "link": LINKS["vless"]})
        caller.until(lambda seen: connected(seen) and {"type": "reply", "id": connect} in seen)
        caller.send({"type": "disconnect", "id": disconnect})
        caller.until(lambda seen: {"type": "reply", "id": disconnect} in seen)
        if not wait_until(lambda: not run.processes("sing-box.exe"), 10):
            raise Failure(f"cycle {cycle}: the stand-in engine still runs after the disconnect")
    caller.close()
    hello(Caller(service))


def client_reports(run, state):
    return sum(1 for line in run.devlog_lines() if json.loads(line).get("state") == state)


def client_cycles(run):
    """The client, the service at its address, connects and disconnects five times by the
    orb, as a user does; each connect comes up through the service."""
    service = ServiceRun(run, console=False)
    run.wine(["reg", "delete", r"HKCU\Software\Lumiva", "/f"], service=False)
    connected_before = client_reports(run, "connected")
    run.start(["lumiva-vpn.exe", DEMO_LINK], extra_env={"LUMIVA_SERVICE_ADDRESS": service.pipe})
    for cycle in range(1, 6):
        if cycle > 1:
            run.press("space")
        # The report comes 4 s after the tunnel is up, with the engine's log.
        if not wait_until(lambda: client_reports(run, "connected") >= connected_before + cycle, 60):
            raise Failure(f"cycle {cycle}: the client did not connect")
        report = [json.loads(line) for line in run.devlog_lines()][-1]
        if "sing-box runs in lumiva-vpn-service" not in report.get("native_log", ""):
            raise Failure(f"cycle {cycle}: the tunnel did not come up through the service: {report}")
        run.press("space")
        if not wait_until(lambda: not run.processes("sing-box.exe"), 15):
            raise Failure(f"cycle {cycle}: the engine still runs after the disconnect")
        time.sleep(2)  # the orb's shutdown effect, during which a press does nothing
    hello(Caller(service))


def squatter_gets_nothing(run):
    """Whoever made the machine's pipe first, if not LocalSystem, gets nothing from the
    client: here the shipped service run by this user, as any standard user can run it.
    The client connects with its own engine and says why in its log."""
    squatter = ServiceRun(run, pipe=MACHINE_PIPE)
    run.wine(["reg", "delete", r"HKCU\Software\Lumiva", "/f"], service=False)
    connected_before = client_reports(run, "connected")
    run.start(["lumiva-vpn.exe", DEMO_LINK])
    if not wait_until(lambda: client_reports(run, "connected") > connected_before, 60):
        raise Failure("the client did not connect on its own")
    log = [json.loads(line) for line in run.devlog_lines()][-1].get("native_log", "")
    if "sing-box runs in this process" not in log or "not by LocalSystem" not in log:
        raise Failure(f"the client's log does not say why it passed the pipe by: {log[:600]}")
    # The client opened the pipe, and sent nothing: not even its greeting.
    output = squatter.output()
    if "connected" not in output or re.search(r"connects|hello|refused", output):
        raise Failure(f"the squatter heard from the client: {output[-800:]}")


def config_folder_refused(run):
    """A configuration folder that is there before the service, with the access its parent
    gives, is refused: the service does not start."""
    service = ServiceRun(run)
    planted = service.fresh_config()
    planted.mkdir()
    second, log = service.start(planted)
    if not wait_until(lambda: second.poll() is not None, 60):
        second.kill()
        raise Failure(f"a service with a folder others may read runs: {service.output(log)[-800:]}")
    if second.returncode != 1 or "isnotforSYSTEMandAdministratorsalone" not in service.output(log):
        raise Failure(f"the service ended with {second.returncode}: {service.output(log)[-800:]}")
    run.note("Wine keeps no security descriptor of a file (it makes one up from the Unix mode): the "
             "protected DACL the service gives its folder and its log cannot be read back, and a folder "
             "it made itself is refused at its next start (README, Checking on Windows)")


def instances_capped(run):
    """Callers hold every instance the service allows; the next waits and is turned away,
    one that leaves makes room, and the service answers throughout."""
    service = ServiceRun(run)
    holders = [Caller(service) for _ in range(MAX_INSTANCES)]
    for holder in holders:
        hello(holder)
    refused = subprocess.run(["wine", "pipe-relay.exe", service.pipe], stdin=subprocess.DEVNULL,
                             capture_output=True, cwd=service.tests, timeout=60,
                             env=run.environment({"WINEPATH": run.runtime_path()}, False))
    if refused.returncode != 2 or b"error 231" not in refused.stderr:
        raise Failure(f"a caller beyond the cap got {refused.returncode} {refused.stderr!r}")
    holders.pop().close()
    hello(Caller(service))
    for holder in holders:
        holder.send({"type": "status", "id": 1})
        if holder.next().get("type") != "status":
            raise Failure("a caller within the cap is no longer answered")


def first_instance_kept(run):
    service = ServiceRun(run)
    second, log = service.start(service.fresh_config())
    wait_until(lambda: second.poll() is not None or "listening" in service.output(log), 60)
    code = second.poll()
    if code is None and "listening" in service.output(log):
        second.kill()
        run.note("CreateNamedPipeW ignores FILE_FLAG_FIRST_PIPE_INSTANCE: a second service listens on the "
                 "same pipe (README, Checking on Windows)")
    elif code != 1 or "anotherprocesshascreatedthispipefirst" not in service.output(log):
        second.kill()
        raise Failure(f"a second service on the same pipe ended with {code}: {service.output(log)[-800:]}")
    if service.process.poll() is not None:
        raise Failure("the first service ended")
    caller = Caller(service)
    caller.send({"type": "hello", "version": PROTOCOL_VERSION})
    if caller.next().get("type") != "hello":
        raise Failure("the first service no longer answers")
    caller.close()


def engine_dies_with_service(run):
    # A stand-in that starts and then sleeps: it does not end with its standard input, as
    # it does by default, and with no console to share (a service has none) no console's
    # close ends it: only the job can.
    service = ServiceRun(run, [{"err": "INFO inbound/tun[tun-in]: started at tun0"}, {"sleepMs": 120000}],
                         console=False)
    caller = Caller(service)
    caller.send({"type": "hello", "version": PROTOCOL_VERSION})
    caller.next()
    caller.send({"type": "connect", "id": 1, "engine": "bunkerVless", "link": LINKS["vless"]})
    caller.until(connected)
    engines = run.processes("sing-box.exe")
    if not engines:
        raise Failure("the stand-in engine does not run")
    for pid in run.processes("lumiva-vpn-service.exe"):
        os.kill(pid, signal.SIGKILL)
    if not wait_until(lambda: not run.processes("lumiva-vpn-service.exe"), 10):
        raise Failure("the service outlived SIGKILL")
    if not wait_until(lambda: not run.processes("sing-box.exe"), 10):
        raise Failure("the engine outlives the killed service")


CHECKS = [
    ("service: hello, status, connect and disconnect through its pipe", protocol),
    ("service: five connect and disconnect cycles through one connection", repeated_cycles),
    ("service: the client connects and disconnects five times through it", client_cycles),
    ("service: a second one on the same pipe fails", first_instance_kept),
    ("service: no more instances than the cap, and room again when a caller leaves", instances_capped),
    ("service: the client sends nothing to a pipe that LocalSystem does not serve", squatter_gets_nothing),
    ("service: a configuration folder that others may read is refused", config_folder_refused),
    ("service: the engine ends when the service is killed", engine_dies_with_service),
]
