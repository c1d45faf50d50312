"""The runner's own test, sing_box_runner_test.exe, with the stand-in engine beside
it: real child processes, their output and exit, the configuration file and the stop,
on Windows."""

import re

from .harness import Failure

# These need CTRL_BREAK_EVENT to reach the stand-in's process group.
NEEDS_CTRL_BREAK = ["stopAsksSingBoxToCleanUp", "stopKillsWhatIgnoresTheAsk",
                    "nextEngineStartsOnlyOnceThePreviousIsGone"]


def runner_test(run):
    everything_else = [name for name in test_functions(run) if name not in NEEDS_CTRL_BREAK]
    totals, failed, text = run.qt_test("sing_box_runner_test", everything_else)
    if not totals or failed:
        raise Failure(f"{totals or 'no totals'}; failed: {failed}\n{text[-1500:]}")
    totals, failed, _ = run.qt_test("sing_box_runner_test", NEEDS_CTRL_BREAK)
    run.ctrl_break_reaches_engine = not failed
    if failed:
        run.note("GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, group) fails with ERROR_INVALID_ACCESS, so the "
                 f"stand-in is killed at once instead of asked: {', '.join(failed)} need a real Windows "
                 "(README, Checking on Windows)")


def test_functions(run):
    """The test's functions, as its class declares them (its -functions list goes to a
    standard output that Wine does not pass on)."""
    source = (run.source / "tests" / "integration" / "sing_box_runner_test.cpp").read_text()
    names = re.findall(r"^    void (\w+)\(\);$", source, re.M)
    names = [name for name in names if not name.endswith("_data") and name not in ("initTestCase", "init")]
    if not names:
        raise Failure("no test functions found in the runner test's source")
    return names


CHECKS = [
    ("runner: its test with the stand-in engine", runner_test),
]
