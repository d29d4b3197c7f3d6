"""Runs the transcripts of the Morvex page's section on splitting exports (docs/reference/morvex.md) and checks what they print and the
tree they make, so the section cannot drift from the program and the fixtures in examples/morvex/.

The section's code blocks are read in order. In a transcript block, a line "$ COMMAND" is run from the source root
with /bin/sh and the lines after it, up to the next "$ " line, are what it prints on standard output as a terminal
shows it (a carriage return starts the line over); a line "..."
stands for any number of lines, and the seconds of "Executed in N seconds" are not compared. A block whose first
line is the output folder ("/tmp/split/") is a tree: each deeper indented line names a folder (ending in "/") or a
file in the folder above it, and text after two blanks is a comment. The files under the output folder at that
point, .git aside, must be exactly the tree's files.

The output folder is replaced by a fresh temporary one, the page's "build/morvex/Morvex" by the Morvex named on
the command line, and git runs with an identity and configuration of its own.
"""
import os
import re
import subprocess
import sys
import tempfile

source_root, morvex = sys.argv[1], sys.argv[2]
SECTION = "## Splitting FileMaker exports with Morvex"
FOLDER = "/tmp/split"
MORVEX = "build/morvex/Morvex"


def section_blocks(text):
    start = text.find(SECTION)
    if start < 0:
        return None
    end = text.find("\n## ", start + 1)
    body = text[start:end if end >= 0 else len(text)]
    blocks, current = [], None
    for line in body.splitlines():
        if line.startswith("    ") or (current is not None and not line.strip()):
            if current is None:
                current = []
            current.append(line[4:] if line.startswith("    ") else "")
        else:
            if current is not None:
                blocks.append(current)
            current = None
    if current is not None:
        blocks.append(current)
    for block in blocks:
        while block and not block[-1].strip():
            block.pop()
    return [block for block in blocks if block]


def transcript_steps(block):
    steps = []
    for line in block:
        if line.startswith("$ "):
            steps.append((line[2:], []))
        elif steps:
            steps[-1][1].append(line)
    return steps


def tree_files(block):
    files, folders = set(), []  # folders: (indent, path) of the open folders
    for line in block[1:]:
        if not line.strip():
            continue
        indent = len(line) - len(line.lstrip(" "))
        name = re.split(r"  +", line.strip())[0]
        while folders and folders[-1][0] >= indent:
            folders.pop()
        path = "/".join([folder for _, folder in folders] + [name.rstrip("/")])
        if name.endswith("/"):
            folders.append((indent, path))
        else:
            files.add(path)
    return files


def matches(expected, printed):
    """Whether the printed lines are the expected ones, each "..." standing for any number of lines."""
    if not expected:
        return not printed
    if expected[0] == "...":
        return any(matches(expected[1:], printed[k:]) for k in range(len(printed) + 1))
    return bool(printed) and expected[0] == printed[0] and matches(expected[1:], printed[1:])


def terminal_lines(output):
    """The lines as a terminal shows them: a carriage return starts its line over, the text after it written over
    the text before."""
    lines = []
    for line in output.decode("utf-8", "replace").split("\n"):
        shown = ""
        for piece in line.split("\r"):
            shown = piece + shown[len(piece):]
        lines.append(shown)
    if lines and not lines[-1]:
        lines.pop()
    return lines


def without_seconds(lines):
    return [re.sub(r"Executed in [0-9.]+ seconds", "Executed in N seconds", line) for line in lines]


failures = []
PAGE = os.path.join("docs", "reference", "morvex.md")
with open(os.path.join(source_root, PAGE), encoding="utf-8") as readme:
    blocks = section_blocks(readme.read())
if blocks is None:
    failures.append(f"{PAGE}: no section '{SECTION[3:]}'")
    blocks = []

with tempfile.TemporaryDirectory() as scratch:
    folder = os.path.join(scratch, "split")
    home = os.path.join(scratch, "home")
    os.mkdir(home)
    environment = dict(os.environ, HOME=home, GIT_CONFIG_NOSYSTEM="1", GIT_AUTHOR_NAME="Dev",
                       GIT_AUTHOR_EMAIL="dev@example.com", GIT_COMMITTER_NAME="Dev",
                       GIT_COMMITTER_EMAIL="dev@example.com", LC_ALL="C.UTF-8")
    transcripts = trees = 0
    for block in blocks:
        if block[0].rstrip() == FOLDER + "/":
            trees += 1
            shown = tree_files(block)
            made = set()
            for parent, folder_names, file_names in os.walk(folder):
                folder_names[:] = [name for name in folder_names if name != ".git"]
                made.update(os.path.relpath(os.path.join(parent, name), folder) for name in file_names)
            if made != shown:
                failures.append(f"the tree after transcript {transcripts}\n  only shown: {sorted(shown - made)}\n"
                                f"  only made:  {sorted(made - shown)}")
            else:
                print(f"ok  tree of {len(shown)} files")
            continue
        if not block[0].startswith("$ "):
            continue
        transcripts += 1
        for command, expected in transcript_steps(block):
            shell_command = command.replace(FOLDER, folder)
            if shell_command.startswith(MORVEX + " "):
                shell_command = morvex + shell_command[len(MORVEX):]
            run = subprocess.run(shell_command, shell=True, cwd=source_root, capture_output=True, env=environment,
                                 timeout=120)
            printed = [line.replace(folder, FOLDER) for line in terminal_lines(run.stdout)]
            if run.returncode != 0 or not matches(without_seconds(expected), without_seconds(printed)):
                failures.append(f"$ {command}\n  exit {run.returncode}\n  expected {expected}\n  printed  {printed}"
                                f"\n  stderr: {run.stderr[-2000:].decode('utf-8', 'replace')}")
            else:
                print(f"ok  $ {command}")
    if blocks and (transcripts == 0 or trees == 0):
        failures.append(f"{PAGE}: the section shows {transcripts} transcripts and {trees} trees")

for failure in failures:
    print("FAIL " + failure)
print(f"{len(failures)} failures")
sys.exit(1 if failures else 0)
