"""The console program, lumiva-vpn-cli.exe: what it prints and its exit codes, as cmd and
PowerShell would get them, and the same configuration documents as the Linux build."""

import http.server
import json
import os
import subprocess
import threading
import time
from pathlib import Path

from .harness import Failure

LINKS = {
    "vless": "vless://8f9e1c2a-0000-4000-8000-00000000beef@nl.example:443"
             "?security=reality&type=tcp&flow=xtls-rprx-vision&sni=www.microsoft.com&fp=chrome"
             "&pbk=Zm9vYmFyYmF6&sid=0a1b2c3d#%D0%A5%D0%B5%D0%BB%D1%8C%D1%81%D0%B8%D0%BD%D0%BA%D0%B8",
    "hysteria2": "hysteria2://secret@hy.example:443?sni=hy.example&obfs=salamander&obfs-password=pw#Fast",
}
# One WireGuard configuration, as both WireGuard and AmneziaWG links carry it.
WG_CONF = ("W0ludGVyZmFjZV0KUHJpdmF0ZUtleSA9IGFhYWEKQWRkcmVzcyA9IDEwLjguMC4yLzMyCgpbUGVlcl0KUHVi"
           "bGljS2V5ID0gYmJiYgpFbmRwb2ludCA9IDE5OC41MS4xMDAuNzo1MTgyMApBbGxvd2VkSVBzID0gMC4wLjAuMC8wCg==")
LINKS["wireguard"] = "wireguard://" + WG_CONF + "#WG"
LINKS["awg"] = "awg://" + WG_CONF + "#AWG"
CYRILLIC_KEY = "ключ-доступа"
CYRILLIC_NAME = "Хельсинки"


def version(run):
    result = run.wine(["lumiva-vpn-cli.exe", "--version"], service=False)
    linux = subprocess.run([run.linux_build / "bin" / "lumiva-vpn-cli", "--version"], capture_output=True)
    if result.returncode != 0 or result.stdout != linux.stdout:
        raise Failure(f"--version gave {result.returncode} {result.stdout!r}, Linux {linux.stdout!r}")


def print_config_matches_linux(run):
    for kind, link in LINKS.items():
        windows = run.wine(["lumiva-vpn-cli.exe", "--print-config", link], service=False)
        linux = subprocess.run([run.linux_build / "bin" / "lumiva-vpn-cli", "--print-config", link],
                               capture_output=True)
        if linux.returncode != 0:
            raise Failure(f"the Linux build gives no document for the {kind} link: {linux.stderr!r}")
        if windows.returncode != 0 or windows.stdout != linux.stdout:
            raise Failure(f"{kind}: exit {windows.returncode}, {len(windows.stdout)} bytes "
                          f"where Linux prints {len(linux.stdout)} the same or not: {windows.stdout[:120]!r}")
    refused = run.wine(["lumiva-vpn-cli.exe", "--print-config", "vless://u@h:notaport"], service=False)
    if refused.returncode != 1 or refused.stdout or b"no sing-box configuration" not in refused.stderr:
        raise Failure(f"a broken link gave {refused.returncode} {refused.stdout!r} {refused.stderr!r}")


class RecordingServer(http.server.ThreadingHTTPServer):
    """A subscription server that keeps the paths asked for and answers with two
    Cyrillic-named links."""

    def __init__(self):
        super().__init__(("127.0.0.1", 0), RecordingHandler)
        self.paths = []


class RecordingHandler(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        self.server.paths.append(self.path)
        body = (LINKS["vless"] + "\n" + LINKS["awg"].split("#")[0] + "#" + CYRILLIC_NAME).encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *arguments):
        pass


def check_key_exit_codes(run):
    cases = [("lumiva-demo-key", 0, "active"), ("lumiva-demo-expired", 2, "expired"),
             ("lumiva-demo-unknown", 3, "invalid")]
    for key, code, status in cases:
        result = run.wine(["lumiva-vpn-cli.exe", "--check-key", key])
        line = json.loads(result.stdout.decode("utf-8"))
        if result.returncode != code or line["status"] != status:
            raise Failure(f"{key}: exit {result.returncode}, status {line['status']}; wanted {code} {status}")
    # Nothing listens on port 9 of loopback: a network error.
    closed = {"LUMIVA_SUBSCRIPTION_PRIMARY": "http://127.0.0.1:9/sub",
              "LUMIVA_SUBSCRIPTION_FALLBACK": "http://127.0.0.1:9/sub"}
    result = run.wine(["lumiva-vpn-cli.exe", "--check-key", "lumiva-demo-key"], extra_env=closed)
    if result.returncode != 4:
        raise Failure(f"an unreachable service gave exit {result.returncode}, not 4")


def cyrillic_key_and_names(run):
    server = RecordingServer()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        base = f"http://127.0.0.1:{server.server_address[1]}/sub"
        service = {"LUMIVA_SUBSCRIPTION_PRIMARY": base, "LUMIVA_SUBSCRIPTION_FALLBACK": base}
        # Redirected, as PowerShell's ConvertFrom-Json reads it: UTF-8 bytes.
        result = run.wine(["lumiva-vpn-cli.exe", "--check-key", CYRILLIC_KEY], extra_env=service)
        line = json.loads(result.stdout.decode("utf-8"))
        names = [server_["name"] for server_ in line["servers"]]
        if result.returncode != 0 or CYRILLIC_NAME not in names:
            raise Failure(f"exit {result.returncode}, names {names}")
        encoded = "/sub/" + "".join(f"%{byte:02X}" for byte in CYRILLIC_KEY.encode()).replace("%2D", "-")
        if encoded not in server.paths:
            raise Failure(f"the server was asked for {server.paths}, not {encoded}")
        # In a console whose code page is 866, as on a Russian Windows: the names must still
        # read as Cyrillic (Wine shows the console in the terminal's UTF-8).
        transcript = run.work / "console.txt"
        command = f'wine cmd /c "chcp 866 & lumiva-vpn-cli.exe --check-key {CYRILLIC_KEY}"'
        environment = run.environment(service) | {"LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"}
        subprocess.run(["script", "-q", "-e", "-c", command, str(transcript)], cwd=run.stage, env=environment,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=90)
        shown = transcript.read_bytes().decode("utf-8", "replace")
        if CYRILLIC_NAME not in shown:
            raise Failure(f"the console showed no \"{CYRILLIC_NAME}\": {shown[-300:]!r}")
    finally:
        server.shutdown()


CHECKS = [
    ("console: --version", version),
    ("console: --print-config, each link kind, byte-equal to Linux", print_config_matches_linux),
    ("console: --check-key exit codes 0/2/3/4", check_key_exit_codes),
    ("console: --check-key with a Cyrillic key, Cyrillic names readable", cyrillic_key_and_names),
]
