#!/usr/bin/env python3
"""What the DLLs do when a process loads and unloads them, under Wine, through
dll_load_probe.exe (which loads each DLL twice and prints its canary's guard):

  - Wine's relay log of one run: the calls that a DLL's code makes are the
    canary's seeds, made while its entry routine answers DLL_PROCESS_ATTACH, and
    none at DLL_PROCESS_DETACH or anywhere else;
  - the guard in PROCESSES processes: every bit of it seen both as 0 and as 1, and
    the two loads of one process differing in the high half too.

  dll_load_test.py RUNNER PROBE DLL...
RUNNER starts a Windows program (cmake/wine-run.sh) in the prefix WINEPREFIX.
"""
import os
import re
import subprocess
import sys

from package_hardening import Pe

PROCESSES = 64
GUARD = "___stack_chk_guard"
GUARD_BITS = 32
# What the entry routine calls to seed the guard (common/dll_entry.cpp), as far as
# the relay log shows it: Wine answers GetCurrentProcessId and GetCurrentThreadId
# without a call that it logs.
SEED_CALLS = {"KERNEL32.GetSystemTimeAsFileTime", "KERNEL32.QueryPerformanceCounter",
              "KERNEL32.IsProcessorFeaturePresent", "KERNEL32.GetCurrentProcessId", "KERNEL32.GetCurrentThreadId"}
# How long the test's wineserver outlives its last program, in seconds.
WINESERVER_LINGER = 30
ENTRY_CALL = re.compile(r':(Call|Ret ) PE DLL \(proc=\w+,module=(\w+) L"([^"]+)",reason=(\w+),')
CALL = re.compile(r":Call ([\w.]+)\(.* ret=(\w+)$")


def windows_path(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def keep_wineserver(runner, probe):
    """A wineserver for the prefix that stays between the runs, so that each costs
    about 0.05 s instead of 2 to 3. It starts with no pipes of ours, and so does a
    first program, which starts Wine's own background programs: ctest would wait
    for anything that held its pipes. They all end WINESERVER_LINGER seconds after
    the last program."""
    quiet = {"stdin": subprocess.DEVNULL, "stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, "timeout": 300}
    if not os.path.isdir(os.environ["WINEPREFIX"]):
        subprocess.run([runner, probe], **quiet)  # makes the prefix
        subprocess.run(["wineserver", "-w"], **quiet)
    subprocess.run(["wineserver", f"-p{WINESERVER_LINGER}"], **quiet)
    subprocess.run([runner, probe], **quiet)


def probe_arguments(dlls):
    arguments = []
    for dll in dlls:
        pe = Pe(dll)
        guard = pe.symbol(GUARD)
        if guard is None:
            sys.exit(f"{dll} has no {GUARD} in its symbols")
        arguments += [windows_path(dll), f"{guard - pe.image_base:x}"]
    return arguments


def relay_problems(log, dlls):
    """What the relay log shows the DLLs doing besides seeding the guard at load."""
    sizes = {os.path.basename(dll).lower(): Pe(dll).image_size for dll in dlls}
    ranges = {}  # DLL name -> (start, end) while loaded
    inside = None  # (DLL name, reason) while an entry routine runs
    notifications = []
    problems = []
    seeds_seen = set()
    for line in log.splitlines():
        if entry := ENTRY_CALL.search(line):
            kind, module, name, reason = entry.groups()
            name = name.lower()
            if name in sizes:
                start = int(module, 16)
                ranges[name] = (start, start + sizes[name])
                inside = (name, reason) if kind == "Call" else None
                if kind == "Call":
                    notifications.append((name, reason))
            continue
        call = CALL.search(line)
        if not call:
            continue
        function, returns_to = call.group(1), int(call.group(2), 16)
        caller = next((name for name, (start, end) in ranges.items() if start <= returns_to < end), None)
        if caller is None:
            continue
        if inside == (caller, "PROCESS_ATTACH") and function in SEED_CALLS:
            seeds_seen.add((caller, function))
        else:
            where = f"at {inside[1]}" if inside and inside[0] == caller else "outside its entry routine"
            problems.append(f"{caller} calls {function} {where}")
    for name in sizes:
        want = [(name, "PROCESS_ATTACH"), (name, "PROCESS_DETACH")] * 2
        if [n for n in notifications if n[0] == name] != want:
            problems.append(f"{name}: the relay log shows the notifications "
                            f"{[n[1] for n in notifications if n[0] == name]}, not two loads and unloads")
        if not any(caller == name for caller, _ in seeds_seen):
            problems.append(f"{name}: the relay log shows no call that seeds the guard")
    return list(dict.fromkeys(problems))  # each once, though each load makes it again


def guard_problems(runs, dlls):
    """`runs`: per process, per DLL the guards of its two loads."""
    problems = []
    for index, dll in enumerate(dlls):
        name = os.path.basename(dll)
        firsts = [run[index][0] for run in runs]
        constant = [bit for bit in range(GUARD_BITS) if len({first >> bit & 1 for first in firsts}) == 1]
        if constant:
            problems.append(f"{name}: bits {constant} of the guard are the same in all {len(runs)} processes")
        again = [run[index] for run in runs if run[index][0] == run[index][1]]
        if again:
            problems.append(f"{name}: a second load in the process gives the same guard: {again[0][0]:08x}")
        # Two random halves agree once in 65536 processes.
        same_high = sum(1 for first, second in (run[index] for run in runs) if first >> 16 == second >> 16)
        if same_high > 1:
            problems.append(f"{name}: the two loads of {same_high} of {len(runs)} processes differ only in "
                            "the low half of the guard")
    return problems


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    runner, probe, dlls = sys.argv[1], sys.argv[2], sys.argv[3:]
    arguments = probe_arguments(dlls)
    keep_wineserver(runner, probe)

    relay = subprocess.run(["wine", probe, *arguments], capture_output=True, text=True, errors="replace",
                           env=dict(os.environ, WINEDEBUG="+relay"), timeout=300)
    problems = relay_problems(relay.stderr, dlls) if relay.returncode == 0 else [f"the probe failed: {relay.stderr}"]

    runs = []
    for _ in range(PROCESSES):
        probe_run = subprocess.run([runner, probe, *arguments], capture_output=True, text=True, timeout=120)
        if probe_run.returncode != 0:
            sys.exit(f"the probe failed: {probe_run.stdout}{probe_run.stderr}")
        guards = [int(line, 16) for line in probe_run.stdout.split()]
        runs.append([tuple(guards[i:i + 2]) for i in range(0, len(guards), 2)])
    problems += guard_problems(runs, dlls)

    for problem in problems:
        print(problem)
    if not problems:
        print(f"{', '.join(os.path.basename(dll) for dll in dlls)}: only the guard's seeds at load, nothing at "
              f"unload; every bit of the guard varies over {PROCESSES} processes, and so does its high half "
              "between two loads in one")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
