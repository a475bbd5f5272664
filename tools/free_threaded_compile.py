"""Compile the extension's sources as for a free-threaded interpreter: syntax only, warnings as errors.

The compiler, include paths, definitions and warning flags are those CMake gives the real build,
read for each source from the compile_commands.json named on the command line; only the output
options are dropped.
Run it with the interpreter whose headers that build uses: it says when they predate the
free-threaded build (3.13), whose headers ignore the definition.
"""

import json
import pathlib
import shlex
import subprocess
import sys

BINDING = pathlib.Path(__file__).resolve().parent.parent / "bindings"
FREE_THREADED = ["-DPy_GIL_DISABLED=1", "-fsyntax-only", "-Werror"]
# Options that name an output file: nothing is written by a syntax-only run.
OUTPUT_OPTIONS_WITH_VALUE = {"-o", "-MF", "-MT", "-MQ"}
OUTPUT_OPTIONS = {"-c", "-MD", "-MMD"}


def compile_arguments(entry):
    arguments = entry.get("arguments") or shlex.split(entry["command"])
    kept, skip_value = [], False
    for argument in arguments:
        if skip_value:
            skip_value = False
        elif argument in OUTPUT_OPTIONS_WITH_VALUE:
            skip_value = True
        elif argument not in OUTPUT_OPTIONS:
            kept.append(argument)
    return kept + FREE_THREADED


def main(commands_file):
    entries = json.loads(pathlib.Path(commands_file).read_text())
    matches = [
        e for e in entries if pathlib.Path(e["directory"], e["file"]).resolve().is_relative_to(BINDING)
    ]
    if not matches:
        sys.exit(f"{commands_file}: no entry compiles a source of {BINDING}")
    failed = []
    for entry in matches:
        arguments = compile_arguments(entry)
        print(" ".join(shlex.quote(a) for a in arguments), flush=True)
        if subprocess.run(arguments, check=False, cwd=entry["directory"]).returncode:
            failed.append(entry["file"])
    if failed:
        sys.exit(f"does not compile cleanly for a free-threaded interpreter: {' '.join(failed)}")
    print(f"{len(matches)} sources of {BINDING}: compile cleanly with {' '.join(FREE_THREADED)}")
    if sys.version_info < (3, 13):
        print(
            f"note: the CPython {sys.version_info.major}.{sys.version_info.minor} headers predate the "
            "free-threaded build and ignore Py_GIL_DISABLED: its object layout was not compiled"
        )


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: free_threaded_compile.py BUILD_DIR/compile_commands.json")
    main(sys.argv[1])
