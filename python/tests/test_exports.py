"""The exports and the differences against the tool's own files and reports."""

import numpy
import pytest

import slidepack

JOBS = [
    (slidepack.Job(tone=20, saturation=15), ["--tone", 20, "--saturation", 15]),
    (slidepack.Job(device=12, range_mode=1, white_point=-30, cyan=10),
     ["--device", 12, "--range-mode", 1, "--white-point", -30, "--cyan", 10]),
]


@pytest.mark.parametrize("job,args", JOBS)
def test_cubes_and_profiles_are_the_tools_bytes(tool, tmp_path, monkeypatch, job, args):
    monkeypatch.delenv("SOURCE_DATE_EPOCH", raising=False)
    assert slidepack.cube(job) == tool("cube", *args).stdout
    assert slidepack.cube(job, shaper=True) == tool("cube", "--shaper", *args).stdout
    for version in (2, 4):
        tool("icc", *args, "--profile-version", version, "-o", tmp_path / "link.icc")
        assert slidepack.icc(job, version) == (tmp_path / "link.icc").read_bytes()
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "1700000000")
    tool("icc", *args, "-o", tmp_path / "dated.icc")
    dated = (tmp_path / "dated.icc").read_bytes()
    assert slidepack.icc(job) == dated == slidepack.icc(job, created=1700000000)
    assert slidepack.icc(job, created=0) != dated


def test_bad_export_arguments_say_what_is_wrong(monkeypatch):
    job = slidepack.Job()
    monkeypatch.setenv("SOURCE_DATE_EPOCH", "soon")
    with pytest.raises(ValueError, match="SOURCE_DATE_EPOCH='soon' is not a whole number"):
        slidepack.icc(job)
    with pytest.raises(ValueError, match="version takes 2 or 4, not 3"):
        slidepack.icc(job, 3)
    with pytest.raises(ValueError, match="level takes a whole number from 2 to 16, not 17"):
        slidepack.hald(job, 17)


@pytest.mark.parametrize("level", [2, 8])
def test_hald_is_the_tools(tool, tmp_path, level):
    image = pytest.importorskip("PIL.Image")
    job, args = JOBS[1]
    tool("hald", *args, "--level", level, "-o", tmp_path / "hald.png")
    with image.open(tmp_path / "hald.png") as picture:
        assert numpy.array_equal(slidepack.hald(job, level), numpy.asarray(picture))


def test_compare_is_the_tools_report(tool, tmp_path):
    image = pytest.importorskip("PIL.Image")
    tool("chart", "--tone", 20, "-o", tmp_path / "chart.png")
    for name, extra in (("exact", []), ("lut", ["--via-lut"])):
        tool("preview", "--in", tmp_path / "chart.png", "--tone", 20, *extra, "-o",
             tmp_path / f"{name}.png")
    report = tool.json("preview", "--in", tmp_path / "chart.png", "--tone", 20, "--via-lut",
                       "--report", "-o", tmp_path / "ignored.png")["report"]
    with image.open(tmp_path / "exact.png") as a, image.open(tmp_path / "lut.png") as b:
        got = slidepack.compare(numpy.asarray(a), numpy.asarray(b))
    assert got["largest"] == report["largestDifference"]
    assert got["largest_of"] == tuple(report["largestOf"][c] for c in ("red", "green", "blue"))
    assert got["largest_at"] == (report["largestAt"]["x"], report["largestAt"]["y"])
    assert got["mean"] == report["meanDifference"]
    assert got["differing_pixels"] == report["differingPixels"]
    assert got["pixels"] == report["pixels"]
    delta = report["deltaE2000"]
    assert got["delta_e2000"] == {"mean": delta["mean"], "p95": delta["percentile95"],
                                  "max": delta["largest"]}


def test_compare_refuses_pictures_of_two_sizes():
    with pytest.raises(ValueError, match="the images differ in size: 3 x 2 against 2 x 3"):
        slidepack.compare(numpy.zeros((2, 3, 3), numpy.uint8), numpy.zeros((3, 2, 3), numpy.uint8))
