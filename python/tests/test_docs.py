"""docs/python.md's walk-through, run as a notebook runs its cells: every fenced python block,
in order, in one namespace, in a fresh folder."""

import re

import pytest


def test_the_walk_through_runs(source, tmp_path, monkeypatch):
    pytest.importorskip("PIL.Image")
    page = (source / "docs" / "python.md").read_text()
    blocks = re.findall(r"^```python\n(.*?)^```$", page, re.S | re.M)
    assert len(blocks) >= 5
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "__walkthrough__"}
    for number, block in enumerate(blocks, 1):
        exec(compile(block, f"docs/python.md block {number}", "exec"), namespace)
    assert (tmp_path / "setting.cube").read_bytes().startswith(b"TITLE \"slidepack white point -10")
    assert (tmp_path / "adjusted.png").stat().st_size > 0
