"""Runs every Windows check against the staged package under Wine and prints one line a
check, then "N passed, N failed". Started by scripts/test-windows, which builds the package,
makes the Wine prefix and the display, and starts the demo service:

    python3 -m windows_checks STAGE PREFIX DISPLAY ENDPOINTS_ENV LINUX_BUILD WORK
"""

import os
import sys
import time
import traceback
from pathlib import Path

from . import client, console, engine, events, guard, installer, runner, service
from .harness import Failure, WindowsRun

MODULES = [console, engine, runner, events, service, guard, client, installer]


def read_endpoints(path):
    environment = {}
    for line in open(path, encoding="utf-8"):
        name, _, value = line.strip().partition("=")
        if name.startswith("LUMIVA_"):
            environment[name] = value
    return environment


def main(stage, prefix, display, endpoints, linux_build, work):
    run = WindowsRun(stage, prefix, display, Path(endpoints).parent, read_endpoints(endpoints), linux_build, work)
    passed = failed = 0
    # LUMIVA_WINDOWS_CHECKS=service,client runs those modules alone, while working on them.
    chosen = [name for name in os.environ.get("LUMIVA_WINDOWS_CHECKS", "").split(",") if name]
    for module in MODULES:
        if chosen and module.__name__.rsplit(".", 1)[-1] not in chosen:
            continue
        # The real engine's checks, where scripts/test-windows found the engine.
        if module is engine and not os.environ.get("LUMIVA_SING_BOX_EXE"):
            continue
        for name, check in module.CHECKS:
            run.notes = []
            started = time.monotonic()
            try:
                check(run)
                outcome, passed = "ok", passed + 1
            except Failure as failure:
                outcome, failed = f"FAILED: {failure}", failed + 1
            except Exception:  # a broken check fails like a broken program, with its trace
                outcome, failed = "FAILED:\n" + traceback.format_exc(), failed + 1
            finally:
                run.kill_all()
            print(f"windows: {name} ({time.monotonic() - started:.1f} s) {outcome}", flush=True)
            for note in run.notes:
                print(f"    Wine: {note}", flush=True)
    print(f"windows: {passed} passed, {failed} failed", flush=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
