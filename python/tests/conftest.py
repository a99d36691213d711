"""What the tests compare with: the slidepack tool (SLIDEPACK_TOOL), the descriptor corpus
program (SLIDEPACK_CORPUS) and the source tree's golden dumps and docs (SLIDEPACK_SOURCE).
scripts/test-python.sh sets them; a test whose reference is missing is skipped, saying why."""

import json
import os
import subprocess
from pathlib import Path

import pytest


def _path(variable):
    value = os.environ.get(variable)
    return Path(value) if value else None


@pytest.fixture(scope="session")
def tool():
    path = _path("SLIDEPACK_TOOL")
    if path is None or not path.is_file():
        pytest.skip("SLIDEPACK_TOOL names no slidepack tool to compare with")

    def run(*args, cwd=None):
        done = subprocess.run([str(path), *map(str, args)], cwd=cwd, capture_output=True)
        assert done.returncode == 0, done.stderr.decode()
        return done

    run.path = path
    run.json = lambda *args: json.loads(run(*args, "--json").stdout)
    return run


@pytest.fixture(scope="session")
def source():
    path = _path("SLIDEPACK_SOURCE")
    if path is None or not (path / "tests" / "sliders" / "golden").is_dir():
        pytest.skip("SLIDEPACK_SOURCE names no slidepack source tree")
    return path


@pytest.fixture(scope="session")
def corpus(tmp_path_factory):
    path = _path("SLIDEPACK_CORPUS")
    if path is None or not path.is_file():
        pytest.skip("SLIDEPACK_CORPUS names no slidepack_packet_corpus program")
    out = tmp_path_factory.mktemp("corpus")
    subprocess.run([str(path), "--out", str(out)], check=True, capture_output=True)
    return out
