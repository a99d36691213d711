"""Repeated calls keep the process's resident memory flat."""

import gc

import numpy
import pytest

import slidepack


def resident_bytes():
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * 4096


def every_call(picture):
    job = slidepack.Job(device=7, tone=20, saturation=-15)
    job.packet(), job.nodes(), job.answers(), job.corrections(), job.warnings()
    slidepack.adjust(picture, job, threads=2)
    slidepack.adjust(picture[:, :, 0], job)
    slidepack.cube(job, shaper=True), slidepack.icc(job, 4), slidepack.hald(job, 4)
    slidepack.compare(picture, picture[::-1])
    for bad in (picture.astype(numpy.float64), picture[:, :, :2]):
        with pytest.raises((TypeError, ValueError)):
            slidepack.adjust(bad, job)
    with pytest.raises(ValueError):
        slidepack.Job.from_record(b"short")


def test_repeated_calls_keep_memory_flat():
    picture = numpy.random.default_rng(3).integers(0, 256, (300, 300, 3), dtype=numpy.uint8)
    for _ in range(30):
        every_call(picture)
    gc.collect()
    before = resident_bytes()
    for _ in range(300):
        every_call(picture)
    gc.collect()
    grown = resident_bytes() - before
    assert grown < 2 << 20, f"resident memory grew by {grown} bytes over 300 rounds"


def test_large_adjustments_give_their_memory_back():
    picture = numpy.random.default_rng(4).integers(0, 256, (2000, 3000, 3), dtype=numpy.uint8)
    slidepack.adjust(picture, slidepack.Job(tone=5))
    gc.collect()
    before = resident_bytes()
    for tone in range(6, 14):
        slidepack.adjust(picture, slidepack.Job(tone=tone))
    gc.collect()
    grown = resident_bytes() - before
    assert grown < 8 << 20, f"resident memory grew by {grown} bytes over 8 adjustments"
