"""The system events' own test, system_events_windows_test.exe: power broadcasts sent to
every top-level window reach SystemEvents' hidden one through the event loop, and the
network's identity comes from the system's route table, which under Wine is the host's."""

import json
import subprocess

from .harness import Failure


def host_gateway():
    """The gateway of the host's preferred IPv4 default route off any tunnel, or None."""
    listed = subprocess.run(["ip", "-j", "-4", "route", "show", "default"], capture_output=True, text=True,
                            timeout=10)
    routes = [route for route in json.loads(listed.stdout or "[]")
              if "gateway" in route and not route.get("dev", "").startswith("tun")]
    return min(routes, key=lambda route: route.get("metric", 0))["gateway"] if routes else None


def events_test(run):
    gateway = host_gateway()
    if not gateway:
        run.note("the host has no IPv4 default route with a gateway, so the network's identity is not compared")
    totals, failed, text = run.qt_test("system_events_windows_test",
                                       extra_env={"LUMIVA_NETWORK_GATEWAY": gateway or ""})
    if not totals or failed:
        raise Failure(f"{totals or 'no totals'}; failed: {failed}\n{text[-1500:]}")
    # Said by SystemEvents where Qt has no backend to hear network changes through: the
    # toolchain's Qt for MinGW is built without the network list manager's.
    if "no network information backend loads" in text:
        run.note("Qt for MinGW has no network information backend, so a network change is not heard here; "
                 "only the wake and the route table are checked")


CHECKS = [
    ("events: a broadcast wake and the network's identity", events_test),
]
