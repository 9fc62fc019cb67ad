#!/usr/bin/env python3
"""Link launcher of the shipped Windows programs: links the program whole (link-time optimisation), then
links the optimised code alone once more against the same libraries.

The linker takes a runtime library's object when any object it reads names one of its symbols, and
an optimised object names them all, those of functions the program never reaches included: an object
taken so stays whole, its unwind tables holding on to every function of it (std::set's tree code,
which the uninstaller never calls), and each system function it names stays imported. The optimised
code names only what the program calls, so the second link takes only that (32-bit: the uninstaller
159,232 -> 155,136 bytes, the installer 2 KB smaller). The first link's objects go to a temporary
folder in the build tree and are removed.

    relink.py COMPILER ARGS...   (CMake's linker launcher: the link command as CMake writes it)
"""
import pathlib
import subprocess
import sys
import tempfile


def optimised_later(arg):
    """Whether an input of the link holds the compiler's intermediate code (the optimiser's input)."""
    path = pathlib.Path(arg)
    return path.suffix in (".obj", ".o", ".a", ".lib") and path.is_file() and b".gnu.lto_" in path.read_bytes()


def main(command):
    out = command.index("-o") + 1
    with tempfile.TemporaryDirectory(prefix="relink", dir=".") as tmp:
        first = list(command)
        first[out] = str(pathlib.Path(tmp) / "whole.exe")
        linked = subprocess.run(first + ["-save-temps"])
        if linked.returncode:
            sys.exit(linked.returncode)  # the linker has said why
        code = sorted(pathlib.Path(tmp).glob("whole.ltrans*.ltrans.o"))
        if not code:
            sys.exit("relink.py: the first link left no optimised object (is the program optimised whole?)")
        second = [command[0]] + [str(c) for c in code]
        second += [a for a in command[1:] if not a.startswith("-flto") and not optimised_later(a)]
        sys.exit(subprocess.run(second).returncode)


if __name__ == "__main__":
    main(sys.argv[1:])
