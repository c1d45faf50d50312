"""The real sing-box.exe (scripts/real-engine windows) reads what the Windows build writes:
every document of tests/real_engine/document_links.txt that lumiva-vpn-cli.exe prints passes
`sing-box.exe check`. Wine 8.0 lacks bcryptprimitives.dll, which Go loads at start-up: the
shared folder's test-only stand-in is built for the prefix here and never shipped."""

import os
import shutil
import subprocess
from pathlib import Path

from .harness import Failure


def links(run):
    listed = run.source / "tests" / "real_engine" / "document_links.txt"
    for line in listed.read_text(encoding="utf-8").splitlines():
        name, _, link = line.partition(" ")
        if link and not line.startswith("#"):
            yield name, link


def give_wine_bcryptprimitives(run):
    dll = run.work / "bcryptprimitives.dll"
    if not dll.exists():
        subprocess.run(["x86_64-w64-mingw32-gcc", "-O2", "-shared", "-o", dll, os.environ["LUMIVA_WINE_SHIM"],
                        "-lbcrypt"], check=True, capture_output=True, timeout=120)
    shutil.copy(dll, run.prefix / "drive_c" / "windows" / "system32" / "bcryptprimitives.dll")


def documents_pass_sing_box_check(run):
    give_wine_bcryptprimitives(run)
    engine = os.environ["LUMIVA_SING_BOX_EXE"]
    version = run.wine([engine, "version"], service=False)
    if version.returncode != 0 or b"sing-box version" not in version.stdout:
        raise Failure(f"sing-box.exe version gave {version.returncode}: {version.stdout[:200]!r} "
                      f"{version.stderr[:200]!r}")
    for name, link in links(run):
        printed = run.wine(["lumiva-vpn-cli.exe", "--print-config", link], service=False)
        if printed.returncode != 0:
            raise Failure(f"{name}: --print-config gave {printed.returncode}: {printed.stderr!r}")
        document = Path(run.work) / f"document-{name}.json"
        document.write_bytes(printed.stdout)
        checked = run.wine([engine, "check", "-c", run.windows_path(document)], service=False)
        if checked.returncode != 0:
            raise Failure(f"{name}: sing-box.exe check refused the document: "
                          f"{checked.stderr.decode('utf-8', 'replace')[-600:]}")


CHECKS = [("engine: every document of each link kind passes sing-box.exe check", documents_pass_sing_box_check)]
