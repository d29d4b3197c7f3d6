"""Runs the commands that the header of each example names and compares what they print, and checks that the
README's language tour quotes the examples.

A header is the comment block at the top of an example. After "Try it:", a line "//   COMMAND" is a command (a
trailing backslash continues it on the next comment line) and each "// Prints: TEXT" after it is one line of
what it prints: a `zevhost run` prints exactly those lines, other commands end with them.
"""
import glob
import os
import subprocess
import sys
import tempfile

source_root, zevhost = sys.argv[1], sys.argv[2]
COMMAND_PREFIX = "build/tools/zevhost/zevhost"


def header_commands(path):
    commands = []
    in_try = False
    continued = False
    with open(path, encoding="utf-8") as source:
        for line in source:
            if not line.startswith("//"):
                break
            text = line[2:].rstrip("\n")
            if continued:
                commands[-1][0] += " " + text.strip()
            elif "Try it:" in text:
                in_try = True
            elif in_try and text.startswith("   "):
                commands.append([text.strip(), []])
            elif in_try and text.startswith(" Prints: ") and commands:
                commands[-1][1].append(text[len(" Prints: "):])
            continued = bool(commands) and commands[-1][0].endswith("\\")
            if continued:
                commands[-1][0] = commands[-1][0][:-1].rstrip()
    return commands


failures = []
# The headers write their files into /tmp, as a user would; here they go into a folder of this run's own.
scratch = tempfile.TemporaryDirectory(prefix="zev_examples_")
examples = sorted(glob.glob(os.path.join(source_root, "examples", "*.zev")))
for example in examples:
    name = os.path.relpath(example, source_root)
    commands = header_commands(example)
    if not commands or any(not expected for _, expected in commands):
        failures.append(f"{name}: the header names no command with what it prints")
        continue
    for command, expected in commands:
        if not command.startswith(COMMAND_PREFIX):
            failures.append(f"{name}: not a zevhost command: {command}")
            continue
        shell_command = zevhost + command[len(COMMAND_PREFIX):].replace(" /tmp/", " " + scratch.name + "/")
        run = subprocess.run(shell_command, shell=True, cwd=source_root, capture_output=True, text=True,
                             timeout=120)
        lines = run.stdout.splitlines()
        whole = command.startswith(COMMAND_PREFIX + " run ")
        printed = lines if whole else lines[-len(expected):]
        if run.returncode != 0 or printed != expected:
            failures.append(f"{name}: {command}\n  exit {run.returncode}\n  expected {expected}\n  printed  "
                            f"{printed}\n  stderr: {run.stderr[-2000:]}")
        else:
            print(f"ok  {name}: {command}")

# The README's language tour quotes the examples: each of its code lines (a trailing // comment aside) stands in one.
example_lines = set()
for example in examples:
    with open(example, encoding="utf-8") as source:
        example_lines.update(line.strip() for line in source)
with open(os.path.join(source_root, "README.md"), encoding="utf-8") as readme:
    text = readme.read()
start = text.find("## The language in brief")
tour = text[start:text.find("\n## ", start + 1)] if start >= 0 else ""
if not tour:
    failures.append("README.md: no section 'The language in brief'")
for line in tour.splitlines():
    if not line.startswith("    "):
        continue
    code = line.strip()
    if "//" in code and not code.startswith("//"):
        code = code[:code.index("//")].strip()
    if code and code not in example_lines:
        failures.append(f"README.md: the tour's line is in no example: {code}")

for failure in failures:
    print("FAIL " + failure)
print(f"{len(examples)} examples, {len(failures)} failures")
sys.exit(1 if failures else 0)
