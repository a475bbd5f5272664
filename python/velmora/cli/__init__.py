"""The `velmora` command.

`command` parses the command line and runs `run`, `demo` and `validate`; `broadband_command`
adds `broadband` and `demo --broadband`; `logs` sends reports and problems through `logging`;
`interrupts` turns SIGTERM into an interrupt. `demo.toml` is the demo's scenario. `main` is the
entry point of the `velmora` script.
"""

from .command import main

__all__ = ["main"]
