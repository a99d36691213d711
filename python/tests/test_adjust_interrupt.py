"""Ctrl-C during adjust(): the workers stop at their next few thousand pixels and the call
raises KeyboardInterrupt, instead of running the whole picture to the end first."""

import os
import signal
import time

import numpy
import pytest

import slidepack

JOB = slidepack.Job(white_point=-28, tone=12, saturation=30, black=5, cyan=-7, magenta=9,
                    yellow=-11)


@pytest.fixture(scope="module")
def noise():
    """Every pixel its own colour, as far as 16 million pixels go: seconds of work on one
    thread, which no colour memo shortens."""
    return numpy.random.default_rng(3).integers(0, 256, (4000, 4000, 3), numpy.uint8)


@pytest.fixture
def sigint_after():
    """sigint_after(seconds): SIGINT sent to this process once that long has passed; returns
    a list that gets the moment its handler ran."""
    sent = []

    def send(signum, frame):
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)

    alarm = signal.signal(signal.SIGALRM, send)
    interrupt = signal.signal(signal.SIGINT, signal.default_int_handler)

    def arm(seconds):
        signal.setitimer(signal.ITIMER_REAL, seconds)
        return sent

    yield arm
    signal.setitimer(signal.ITIMER_REAL, 0)
    signal.signal(signal.SIGALRM, alarm)
    signal.signal(signal.SIGINT, interrupt)


@pytest.mark.parametrize("threads", [1, 2])
def test_ctrl_c_stops_a_long_adjust_within_a_fraction_of_a_second(noise, sigint_after, threads):
    out = numpy.full_like(noise, 7)  # a colour the adjusted noise all but never lands on
    started = time.monotonic()
    sent = sigint_after(0.1)
    with pytest.raises(KeyboardInterrupt):
        slidepack.adjust(noise, JOB, threads=threads, out=out)
    stopped = time.monotonic()
    assert sent, "the adjust ended before the signal came: the picture is too small to tell"
    # SIGINT came 0.1 s in (its Python handler may run only once adjust lets it). A loaded machine
    # is given room; running to the end takes seconds on one thread.
    assert stopped - started < 0.4, f"{stopped - started:.2f} s to stop, SIGINT at 0.1 s"
    # However fast the machine, the pixels after the stop were never worked on.
    untouched = numpy.count_nonzero((out == 7).all(axis=-1)) / (out.size // 3)
    assert untouched > 0.1, f"only {untouched:.0%} of the picture left when interrupted"
    # Nothing is left running or held: the next adjust is whole and right.
    corner = noise[:64, :64]
    assert numpy.array_equal(slidepack.adjust(corner, JOB, threads=threads),
                             slidepack.adjust(corner.copy(), JOB, threads=1))
