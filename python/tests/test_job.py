"""Jobs, records and packets against the tool and the descriptor corpus."""

import hashlib
import re
import warnings

import numpy
import pytest

import slidepack

# (keyword arguments, the tool's options): device types of both forms, both adjusters, sliders
# at and beyond their ends, record fields the module corrects.
JOBS = [
    ({}, []),
    ({"device": 7, "tone": 20, "white_point": -10},
     ["--device", 7, "--tone", 20, "--white-point", -10]),
    ({"device": 3, "tone": 20, "black": 15, "cyan": -10, "magenta": 25, "yellow": -35},
     ["--device", 3, "--tone", 20, "--black", 15, "--cyan", -10, "--magenta", 25, "--yellow", -35]),
    ({"device": 12, "range_mode": 1, "saturation": -50, "white_point": 50},
     ["--device", 12, "--range-mode", 1, "--saturation", -50, "--white-point", 50]),
    ({"device": 7, "range_mode": 9, "white_point": -10, "tone": 51},
     ["--device", 7, "--range-mode", 9, "--white-point", -10, "--tone", 51]),
    ({"aux_index": 40, "category": 3, "level": -2, "white_point": 90, "yellow": -128},
     ["--aux-index", 40, "--category", 3, "--level", -2, "--white-point", 90, "--yellow", -128]),
    ({"device": 15, "white_point": -55, "saturation": 30, "magenta": -50},
     ["--device", 15, "--white-point", -55, "--saturation", 30, "--magenta", -50]),
]


def quiet(**options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", slidepack.SliderWarning)
        return slidepack.Job(**options)


@pytest.mark.parametrize("options,args", JOBS)
def test_packet_record_and_summary_are_the_tools(tool, tmp_path, options, args):
    job = quiet(**options)
    tool("play", *args, "-o", tmp_path / "packet.bin", "--write-job", tmp_path / "job.bin")
    assert job.packet() == (tmp_path / "packet.bin").read_bytes()
    assert job.record() == (tmp_path / "job.bin").read_bytes()
    summary = tool.json("play", *args)
    assert job.fields() == summary["descriptor"]
    assert job.corrections() == summary["corrections"]
    assert job.answers() == summary["answers"]
    assert job.warnings() == summary["warnings"]
    assert job.sha256() == summary["packet"]["sha256"]
    assert job.takes_effect() == summary["packet"]["slidersTakeEffect"]


def test_a_record_from_the_tool_plays_as_the_tool_plays_it(tool, tmp_path):
    record = bytearray(quiet(device=7, tone=5).record())
    record[0] = 35  # a size AllocatePackager refuses
    record[31:36] = b"\x01\x02\x03\x04\x05"
    (tmp_path / "job.bin").write_bytes(record)
    job = slidepack.Job.from_record(memoryview(record))
    assert job.record() == bytes(record) and job.size == 35 and job.reserved == b"\x01\x02\x03\x04\x05"
    assert job.allocated() is None and job.corrections() == []
    assert job.answers() == tool.json("play", "--job", tmp_path / "job.bin")["answers"]
    tool("play", "--job", tmp_path / "job.bin", "-o", tmp_path / "packet.bin")
    assert job.packet() == (tmp_path / "packet.bin").read_bytes()


def test_the_corpus_gives_the_corpus_packets(corpus):
    blob = (corpus / "packets.bin").read_bytes()
    made = []
    for line in (corpus / "packets.txt").read_text().splitlines():
        w = line.split()
        device, range_mode = int(w[2]), int(w[4])
        sliders = dict(zip(("white_point", "tone", "saturation", "black", "cyan", "magenta", "yellow"),
                           map(int, w[6:13])))
        size, offset = int(w[14]), int(w[18])
        packet = quiet(device=device, range_mode=range_mode, **sliders).packet()
        assert packet == blob[offset:offset + size], line
        made.append(packet)
    assert len(made) == 1364
    assert hashlib.sha256(b"".join(made)).digest() == hashlib.sha256(blob).digest()


def test_nodes_are_the_golden_dumps(source):
    golden = sorted((source / "tests" / "sliders" / "golden").glob("*.txt"))
    assert golden
    for path in golden:
        lines = path.read_text().splitlines()
        args = lines[0].removeprefix("# args:").split()
        options = {a[2:].replace("-", "_"): int(v) for a, v in zip(args[::2], args[1::2])}
        nodes = quiet(**options).nodes()
        rows = [l.split() for l in lines if not l.startswith("#")]
        assert len(rows) == len(nodes), path.name
        assert list(nodes["lattice"]) == [r[0] for r in rows], path.name
        table = numpy.array([[int(x) for x in r[1:10]] for r in rows])
        assert (nodes["index"] == table[:, 0:3]).all(), path.name
        assert (nodes["input"] == table[:, 3:6]).all(), path.name
        assert (nodes["output"] == table[:, 6:9]).all(), path.name


def test_sliders_the_module_does_not_take_warn_in_the_tools_words():
    with pytest.warns(slidepack.SliderWarning, match=re.escape("tone slider +51 (--tone) is outside")):
        job = slidepack.Job(tone=51)
    with pytest.raises(ValueError, match=r"^--strict: tone slider \+51"):
        job.check()
    slidepack.Job(tone=50).check()


@pytest.mark.parametrize("options,error,words", [
    ({"tone": 128}, ValueError, "tone takes a whole number from -128 to 127, not 128"),
    ({"device": 2**31}, ValueError, "device takes a whole number from -2147483648 to 2147483647"),
    ({"tone": 2.0}, TypeError, "tone takes a whole number"),
    ({"tone": True}, TypeError, "tone takes a whole number"),
    ({"hue": 1}, TypeError, "unknown option 'hue'"),
])
def test_bad_options_are_refused(options, error, words):
    with pytest.raises(error, match=re.escape(words)):
        slidepack.Job(**options)


def test_records_of_another_size_are_refused():
    with pytest.raises(ValueError, match="job record has 35 bytes, not 36"):
        slidepack.Job.from_record(bytes(35))


def test_jobs_compare_copy_and_pickle():
    import pickle
    job = slidepack.Job(device=7, tone=20)
    assert job == pickle.loads(pickle.dumps(job)) and hash(job) == hash(slidepack.Job(device=7, tone=20))
    assert job.replace(tone=25) == slidepack.Job(device=7, tone=25)
    assert repr(job) == "Job(device=7, tone=20)"
    assert numpy.int8(5) == slidepack.Job(tone=numpy.int8(5)).fields()["toneSlider"]
