"""qmmsh.convert: ``qmhost convert`` run from Python, for pipelines (Dask,
Ray) that convert a corpus in many workers.

The conversion runs in the qmhost that ships with the package (``_lib/``
beside libqmmsh), as a program of its own: its saves are the command line's
byte for byte, a file that crashes it ends that run and not the worker that
called it, and nothing (no signal handler, no memory of a model) is left in
the calling process. Each keyword is checked against the table below before
anything runs.
"""

import os
import signal
import subprocess
import json

from . import _capi

# keyword: (option, kind). Kinds: "flag" (True gives it), "int", "text",
# "path", "paths" (the option once per path), "level" (an int or "all"),
# "shard" (a pair (k, n), k from 0), "size" (bytes, or text such as "2G").
_OPTIONS = {
    "to": ("--to", "text"),
    "recursive": ("--recursive", "flag"),
    "jobs": ("--jobs", "int"),
    "flat": ("--flat", "flag"),
    "up": ("--up", "text"),
    "level": ("--level", "level"),
    "level_files": ("--level-files", "flag"),
    "textures": ("--textures", "paths"),
    "no_textures": ("--no-textures", "flag"),
    "shard": ("--shard", "shard"),
    "plugin": ("--plugin", "path"),
    "memory_limit": ("--memory-limit", "size"),
}


class ConvertError(Exception):
    """qmhost refused the options (``returncode`` 2) or ended on a signal
    (``returncode`` negative). ``stderr`` is what it said; ``records`` the
    outcomes of the files it finished."""

    def __init__(self, message, returncode, stderr, records):
        super().__init__(message)
        self.returncode = returncode
        self.stderr = stderr
        self.records = records


def qmhost_path():
    """The qmhost of the package: in _lib/ beside it, else in
    $QMMSH_LIBDIR (a build folder)."""
    return os.path.join(os.path.dirname(_capi.library_path()), "qmhost")


def _is_int(value):
    return isinstance(value, int) and not isinstance(value, bool)


def _arguments(options):
    arguments = []
    for key, value in options.items():
        if key not in _OPTIONS:
            raise TypeError("convert() got an unexpected keyword argument %r; it takes %s"
                            % (key, ", ".join(sorted(_OPTIONS) + ["files_from"])))
        option, kind = _OPTIONS[key]
        if value is None or value is False:
            continue
        if kind == "flag":
            if value is not True:
                raise ValueError("%s=%r: expected True or False" % (key, value))
            arguments.append(option)
        elif kind == "int":
            if not _is_int(value) or value < 1:
                raise ValueError("%s=%r: expected a whole number from 1" % (key, value))
            arguments += [option, str(value)]
        elif kind == "level":
            if not (value == "all" or (_is_int(value) and value >= 0)):
                raise ValueError("%s=%r: expected a level number from 0, or \"all\"" % (key, value))
            arguments += [option, str(value)]
        elif kind == "shard":
            if (not isinstance(value, (tuple, list)) or len(value) != 2
                    or not all(_is_int(v) for v in value) or not 0 <= value[0] < value[1]):
                raise ValueError("%s=%r: expected (k, n), the k-th of n parts, k from 0 to n - 1"
                                 % (key, value))
            arguments += [option, "%d/%d" % tuple(value)]
        elif kind == "size":
            if not (_is_int(value) and value > 0) and not isinstance(value, str):
                raise ValueError("%s=%r: expected bytes above 0, or a size such as \"2G\""
                                 % (key, value))
            arguments += [option, str(value)]
        elif kind == "paths":
            if isinstance(value, (str, bytes, os.PathLike)):
                value = [value]
            for path in value:
                arguments += [option, os.fsdecode(path)]
        elif kind == "path":
            arguments += [option, os.fsdecode(value)]
        else:
            if not isinstance(value, str):
                raise ValueError("%s=%r: expected a string" % (key, value))
            arguments += [option, value]
    return arguments


def convert(src, dst=None, *, files_from=None, **options):
    """Converts the .msh files and folders ``src`` (a path or a list of them)
    into the folder ``dst`` (beside each input when None), as
    ``qmhost convert SRC... -d DST`` with the options given, and returns the
    outcome of each file: the records of ``--report``, dicts with ``input``,
    ``outputs``, ``status`` ("converted", "damaged" or "failed"),
    ``message``, ``error``, ``notes``, ``meshes``, ``vertices``,
    ``triangles`` and ``seconds``.

    ``files_from``: more inputs, a list of paths (``--files-from``). The
    other keywords are the command line's long options: ``to="obj"``,
    ``recursive=True``, ``jobs=2``, ``flat=True``, ``up="z"``,
    ``level=1`` or ``level="all"``, ``level_files=True``,
    ``textures=[folder, ...]``, ``no_textures=True``, ``shard=(k, n)``,
    ``plugin=path``, ``memory_limit=bytes or "2G"``.

    A damaged or unreadable file is a record, not an exception. Raises
    TypeError for a keyword that is no option, ValueError for a value the
    option does not take, ConvertError when qmhost refuses the options or
    ends on a signal.
    """
    if isinstance(src, (str, bytes, os.PathLike)):
        src = [src]
    sources = [os.fsdecode(path) for path in (src or [])]
    arguments = [qmhost_path(), "convert", "--report", "-"] + _arguments(options)
    if dst is not None:
        arguments += ["--dir", os.fsdecode(dst)]
    names = b""
    if files_from is not None:
        if isinstance(files_from, (str, bytes, os.PathLike)):
            raise ValueError("files_from: expected a list of paths, not one path")
        listed = [os.fsencode(path) for path in files_from]
        if any(b"\0" in name or not name for name in listed):
            raise ValueError("files_from: a path is empty or holds a NUL byte")
        names = b"".join(name + b"\0" for name in listed)
        arguments += ["--files-from", "-", "--null"]
    if not sources and files_from is None:
        raise ValueError("convert() needs files or folders in src, or files_from")
    # "--" ends the options: a name that starts with "-" is a file.
    arguments += ["--"] + sources
    # Ctrl-C reaches qmhost too (one process group), which removes its
    # temporaries; subprocess.run ends it and KeyboardInterrupt goes on.
    run = subprocess.run(arguments, input=names, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE, check=False)
    records = []
    for line in run.stdout.decode("utf-8", "replace").splitlines():
        try:
            records.append(json.loads(line))
        except ValueError:
            break  # the last line of a run cut short
    stderr = run.stderr.decode("utf-8", "replace")
    if run.returncode < 0:
        try:
            name = signal.Signals(-run.returncode).name
        except ValueError:
            name = "signal %d" % -run.returncode
        raise ConvertError("qmhost convert ended on %s after %d files" % (name, len(records)),
                           run.returncode, stderr, records)
    if run.returncode not in (0, 1):
        lines = [line for line in stderr.splitlines() if line]
        raise ConvertError(lines[0] if lines else "qmhost convert failed (exit status %d)"
                           % run.returncode, run.returncode, stderr, records)
    return records
