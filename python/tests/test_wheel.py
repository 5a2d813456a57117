"""The default build's wheel, installed as people install Python packages:
into a fresh virtual environment, offline. It sees Debian's numpy
(--system-site-packages): the wheel asks for numpy, which pip can't fetch
offline."""

import os
import subprocess
import sys

from conftest import SAMPLE, qmhost


def test_the_wheel_installs_and_reads_in_a_fresh_environment(tmp_path):
    venv = tmp_path / "v"
    subprocess.run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)], check=True)
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("PYTHONPATH", "QMMSH_LIBDIR")}
    environment["PIP_NO_INDEX"] = "1"
    environment["PIP_DISABLE_PIP_VERSION_CHECK"] = "1"
    subprocess.run([str(venv / "bin" / "python"), "-m", "pip", "install", "-q",
                    os.environ["QMMSH_WHEEL"]], check=True, env=environment)
    read = subprocess.run(
        [str(venv / "bin" / "python"), "-c",
         "import sys, qmmsh; m = qmmsh.load(sys.argv[1]); "
         "print(qmmsh.__file__); print(len(m.meshes), len(m.markers), m.meshes[1].positions.shape)",
         os.path.abspath(SAMPLE)],
        cwd=str(tmp_path), env=environment, capture_output=True, text=True, check=True)
    where, counts = read.stdout.splitlines()
    assert where.startswith(str(venv))
    assert counts.startswith("22 9 (")

    # The qmhost inside the wheel converts as the build's does.
    subprocess.run(
        [str(venv / "bin" / "python"), "-c",
         "import sys, qmmsh; r = qmmsh.convert(sys.argv[1], sys.argv[2]); "
         "assert [x['status'] for x in r] == ['converted'], r",
         os.path.abspath(SAMPLE), str(tmp_path / "wheel")],
        cwd=str(tmp_path), env=environment, check=True)
    assert qmhost("convert", SAMPLE, "-d", tmp_path / "build").returncode == 0
    assert ((tmp_path / "wheel" / "sample.glb").read_bytes()
            == (tmp_path / "build" / "sample.glb").read_bytes())
