"""What the tests share: the programs of the build, and the files our own
writer makes (make_dll_run_files: the sample, every marker family, odd names
and floats, cuts and changed bytes of the sample)."""

import json
import os
import subprocess

import pytest

QMHOST = os.environ.get("QMMSH_QMHOST", "")
SAMPLE = os.environ.get("QMMSH_SAMPLE", "")


@pytest.fixture(scope="session")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("files")
    subprocess.run([os.environ["QMMSH_MAKE_FILES"], str(folder)], check=True,
                   stdout=subprocess.DEVNULL)
    return folder


def qmhost(*arguments):
    return subprocess.run([QMHOST] + [str(a) for a in arguments], capture_output=True,
                          encoding="latin-1")


def qmhost_json(path, tmp_path, *options):
    """qmhost's JSON save of `path` (None when it wrote none) and its standard
    error."""
    out = tmp_path / "model.json"
    if out.exists():
        out.unlink()
    run = qmhost("import", path, "-o", out, *options)
    model = json.loads(out.read_text(encoding="utf-8")) if out.exists() else None
    return model, run.stderr
