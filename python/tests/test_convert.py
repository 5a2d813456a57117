"""qmmsh.convert against qmhost convert: the same saves byte for byte, each
file's outcome returned, bad options refused before anything runs, and a
crash of the conversion kept out of the caller; and a conversion spread over
Dask's workers."""

import os
import signal
import stat

import pytest

import qmmsh
from qmmsh import _convert
from conftest import qmhost


def tree(folder):
    """Every file under `folder`, by its path inside it, with its bytes."""
    found = {}
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            found[os.path.relpath(path, folder)] = open(path, "rb").read()
    return found


@pytest.fixture(scope="module")
def corpus(files, tmp_path_factory):
    """A folder of a few of the test files, one in a folder of its own: the
    sample, a damaged cut and odd floats."""
    folder = tmp_path_factory.mktemp("corpus")
    (folder / "deep").mkdir()
    for name, to in [("sample", "sample"), ("cut-10010", "cut"), ("odd-floats", "deep/odd"),
                     ("marker-shared", "deep/marker")]:
        os.link(files / (name + ".msh"), folder / (to + ".msh"))
    return folder


def test_saves_what_the_command_line_saves(corpus, tmp_path):
    run = qmhost("convert", "-r", corpus, "missing.msh", "-d", tmp_path / "cli", "--to", "obj",
                 "--level", "all")
    assert run.returncode == 1
    records = qmmsh.convert([corpus, "missing.msh"], tmp_path / "py", recursive=True, to="obj",
                            level="all")
    assert tree(tmp_path / "py") == tree(tmp_path / "cli")
    status = {os.path.basename(r["input"]): r["status"] for r in records}
    assert status == {"cut.msh": "damaged", "sample.msh": "converted", "marker.msh": "converted",
                      "odd.msh": "converted", "missing.msh": "failed"}
    outputs = sorted(os.path.relpath(o, tmp_path / "py") for r in records for o in r["outputs"])
    assert outputs == sorted(tree(tmp_path / "py"))
    # No handler of qmhost's is left in the caller.
    assert signal.getsignal(signal.SIGINT) is signal.default_int_handler


def test_takes_lists_and_shards(corpus, tmp_path):
    names = [str(corpus / "sample.msh"), str(corpus / "deep" / "odd.msh"), str(corpus / "cut.msh")]
    parts = [qmmsh.convert([], tmp_path, files_from=names, shard=(k, 2), no_textures=True)
             for k in range(2)]
    assert sorted(r["input"] for part in parts for r in part) == sorted(names)
    assert all(parts)


@pytest.mark.parametrize("options, error", [
    ({"jobz": 2}, TypeError),
    ({"jobs": 0}, ValueError),
    ({"jobs": "2"}, ValueError),
    ({"level": -1}, ValueError),
    ({"level": "every"}, ValueError),
    ({"shard": (2, 2)}, ValueError),
    ({"shard": "0/2"}, ValueError),
    ({"recursive": "yes"}, ValueError),
    ({"files_from": "one.msh"}, ValueError),
    ({"to": "json", "flat": True}, qmmsh.ConvertError),  # refused by qmhost: exit status 2
])
def test_refuses_bad_options(corpus, tmp_path, options, error):
    with pytest.raises(error):
        qmmsh.convert(corpus / "sample.msh", tmp_path, **options)
    assert not os.listdir(tmp_path)


def test_a_crash_is_an_exception_with_the_files_done(corpus, tmp_path, monkeypatch):
    fake = tmp_path / "qmhost"
    fake.write_text("#!/bin/sh\n"
                    "echo '{\"input\": \"a.msh\", \"status\": \"converted\"}'\n"
                    "printf '{\"input\": \"b.m'\n"
                    "kill -SEGV $$\n")
    fake.chmod(fake.stat().st_mode | stat.S_IXUSR)
    monkeypatch.setattr(_convert, "qmhost_path", lambda: str(fake))
    with pytest.raises(qmmsh.ConvertError) as raised:
        qmmsh.convert(corpus / "sample.msh", tmp_path / "out")
    assert raised.value.returncode == -signal.SIGSEGV
    assert raised.value.records == [{"input": "a.msh", "status": "converted"}]
    assert "SIGSEGV" in str(raised.value)


def test_dask_workers_convert_the_shards(corpus, tmp_path):
    distributed = pytest.importorskip("distributed")
    qmhost("convert", "-r", corpus, "-d", tmp_path / "whole")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        futures = client.map(lambda k: qmmsh.convert(str(corpus), str(tmp_path / "parts"),
                                                     recursive=True, shard=(k, 3), jobs=1),
                             range(3))
        parts = client.gather(futures)
    assert sum(len(part) for part in parts) == 4
    assert tree(tmp_path / "parts") == tree(tmp_path / "whole")
