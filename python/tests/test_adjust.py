"""adjust() against slidepack preview --in, pixel for pixel, on every layout numpy allows."""

import os
import threading
import time

import numpy
import pytest

import slidepack

PIL = pytest.importorskip("PIL.Image")

JOB = slidepack.Job(white_point=-28, tone=12, saturation=30, black=5, cyan=-7, magenta=9,
                    yellow=-11)
RANGE_LIMITED = slidepack.Job(device=7, range_mode=1, tone=-20, saturation=15)
TOOL_ARGS = {
    JOB: ["--white-point", -28, "--tone", 12, "--saturation", 30, "--black", 5, "--cyan", -7,
          "--magenta", 9, "--yellow", -11],
    RANGE_LIMITED: ["--device", 7, "--range-mode", 1, "--tone", -20, "--saturation", 15],
}


def photograph(height=300, width=400, seed=7):
    """Smooth gradients with grain and flat patches: many colours, many repeats."""
    rng = numpy.random.default_rng(seed)
    y, x = numpy.mgrid[0:height, 0:width]
    rgb = numpy.stack([x * 255 // max(width - 1, 1), y * 255 // max(height - 1, 1),
                       (x + y) * 255 // max(width + height - 2, 1)], axis=-1)
    rgb = rgb + rng.integers(-12, 13, rgb.shape)
    rgb[height // 3: height // 2, width // 4: width // 2] = (200, 40, 90)
    return numpy.clip(rgb, 0, 255).astype(numpy.uint8)


def tool_preview(tool, tmp_path, pixels, mode, job):
    src = tmp_path / f"in-{mode}.png"
    PIL.fromarray(pixels, mode).save(src)
    out = tmp_path / f"out-{mode}.png"
    tool("preview", "--in", src, *TOOL_ARGS[job], "--threads", 2, "-o", out)
    with PIL.open(out) as picture:
        return numpy.asarray(picture)


@pytest.mark.parametrize("job", [JOB, RANGE_LIMITED], ids=["sliders", "range-limited"])
@pytest.mark.parametrize("mode", ["RGB", "RGBA", "L"])
def test_adjust_is_the_tools_exact_preview(tool, tmp_path, job, mode):
    rgb = photograph()
    if mode == "RGB":
        pixels = rgb
    elif mode == "RGBA":
        alpha = numpy.arange(rgb.shape[0] * rgb.shape[1], dtype=numpy.uint32) % 256
        pixels = numpy.dstack([rgb, alpha.reshape(rgb.shape[:2]).astype(numpy.uint8)])
    else:
        pixels = rgb[:, :, 1].copy()
    expected = tool_preview(tool, tmp_path, pixels, mode, job)
    got = slidepack.adjust(pixels, job)
    assert got.dtype == numpy.uint8 and got.flags.c_contiguous
    assert got.shape == expected.shape
    assert numpy.array_equal(got, expected)
    if mode == "RGBA":
        assert numpy.array_equal(got[:, :, 3], pixels[:, :, 3])


def test_every_colour_is_the_tools_hald_level_16(tool, tmp_path):
    """Level 16 holds all 16,777,216 colours once: each through adjust, against the tool."""
    tool("hald", "--level", 16, *TOOL_ARGS[JOB], "-o", tmp_path / "hald.png")
    with PIL.open(tmp_path / "hald.png") as picture:
        expected = numpy.asarray(picture)
    identity = slidepack.hald(slidepack.Job(), 16)
    assert numpy.array_equal(slidepack.adjust(identity, JOB), expected)
    assert numpy.array_equal(slidepack.hald(JOB, 16), expected)


def layouts(rgb):
    """Views whose bytes lie other than packed rows, each with its packed copy."""
    rgba = numpy.dstack([rgb, rgb[:, :, :1]])
    return {
        "flipped": rgb[::-1, ::-1],
        "every other row and third column": rgb[::2, ::3],
        "transposed": rgb.transpose(1, 0, 2),
        "Fortran order": numpy.asfortranarray(rgb),
        "channels reversed": rgb[:, :, ::-1],
        "channels from RGBA": rgba[:, :, :3],
        "broadcast row": numpy.broadcast_to(rgb[5], rgb.shape),
        "grey column slice": rgb[:, 10:200, 2],
        "grey H x W x 1": rgb[:, :, 1:2],
        "read-only": numpy.frombuffer(rgb.tobytes(), numpy.uint8).reshape(rgb.shape),
        "empty": rgb[:0],
        "one pixel": rgb[3:4, 4:5],
    }


@pytest.mark.parametrize("name", list(layouts(photograph(8, 8))))
def test_any_layout_gives_the_packed_copys_pixels(name):
    rgb = photograph()
    view = layouts(rgb)[name]
    before = view.copy()
    packed = numpy.ascontiguousarray(view)
    if packed.ndim == 3 and packed.shape[2] == 1:
        packed = packed[:, :, 0]
    if packed.ndim == 2:
        packed = numpy.repeat(packed[:, :, None], 3, axis=2)
    assert numpy.array_equal(slidepack.adjust(view, JOB), slidepack.adjust(packed, JOB))
    assert numpy.array_equal(view, before)


@pytest.mark.parametrize("image,error,words", [
    (numpy.zeros((4, 4, 3), numpy.float32), TypeError, "uint8 pixels, not float32"),
    (numpy.zeros((4, 4, 3), numpy.int8), TypeError, "uint8 pixels, not int8"),
    (numpy.zeros((4, 4, 3), numpy.uint16), TypeError, "uint8 pixels, not uint16"),
    (numpy.zeros((4, 4, 2), numpy.uint8), ValueError, "not of shape (4, 4, 2)"),
    (numpy.zeros((4, 4, 5), numpy.uint8), ValueError, "not of shape (4, 4, 5)"),
    (numpy.zeros(12, numpy.uint8), ValueError, "not of shape (12,)"),
    (numpy.zeros((2, 2, 2, 3), numpy.uint8), ValueError, "not of shape (2, 2, 2, 3)"),
    ([[1, 2, 3]], TypeError, "uint8 pixels, not int64"),
])
def test_other_arrays_are_refused_clearly(image, error, words):
    with pytest.raises(error, match=words.replace("(", r"\(").replace(")", r"\)")):
        slidepack.adjust(image, JOB)


def test_arguments_are_checked():
    with pytest.raises(TypeError, match="expected a slidepack.Job"):
        slidepack.adjust(photograph(2, 2), {"tone": 5})
    for threads in (0, 1025, -1):
        with pytest.raises(ValueError, match=f"threads takes a whole number from 1 to 1024, not {threads}"):
            slidepack.adjust(photograph(2, 2), JOB, threads=threads)


def worker_threads_during(call):
    """The most threads this process had while call() ran on another thread."""
    base = len(os.listdir("/proc/self/task"))
    runner = threading.Thread(target=call)
    most = 0
    loops = 0
    runner.start()
    while runner.is_alive():
        most = max(most, len(os.listdir("/proc/self/task")))
        loops += 1
    runner.join()
    return most - base - 1, loops  # less the runner itself


def test_threads_are_honoured_and_the_gil_released():
    picture = photograph(1500, 2000)
    single = slidepack.adjust(picture, JOB, threads=1)
    for threads in (2, 3, 7):
        extra, loops = worker_threads_during(lambda: slidepack.adjust(picture, JOB, threads=threads))
        # The work on `threads` threads of their own; the calling one waits, watching for Ctrl-C.
        assert extra == threads, f"{threads} threads asked, {extra} ran"
        # The main thread ran Python code all the while: the GIL was not held.
        assert loops > 50
        assert numpy.array_equal(slidepack.adjust(picture, JOB, threads=threads), single)
    extra, _ = worker_threads_during(lambda: slidepack.adjust(picture, JOB, threads=1))
    assert extra == 1


def test_out_takes_the_result_in_place_or_elsewhere():
    picture = photograph()
    expected = slidepack.adjust(picture, JOB)
    elsewhere = numpy.zeros_like(picture)
    assert slidepack.adjust(picture, JOB, out=elsewhere) is elsewhere
    assert numpy.array_equal(elsewhere, expected)
    in_place = picture.copy()
    assert slidepack.adjust(in_place, JOB, out=in_place) is in_place
    assert numpy.array_equal(in_place, expected)
    grey = picture[:, :, 0]
    assert numpy.array_equal(slidepack.adjust(grey, JOB, out=elsewhere), slidepack.adjust(grey, JOB))


@pytest.mark.parametrize("make_out,error,words", [
    (lambda p: numpy.zeros((299, 400, 3), numpy.uint8), ValueError,
     r"out must be a uint8 array of shape \(300, 400, 3\)"),
    (lambda p: numpy.zeros(p.shape, numpy.int16), ValueError, "out must be a uint8 array"),
    (lambda p: numpy.zeros((400, 300, 3), numpy.uint8).transpose(1, 0, 2), ValueError,
     "out must be C-contiguous and writeable"),
    (lambda p: numpy.broadcast_to(numpy.zeros(3, numpy.uint8), p.shape), ValueError,
     "C-contiguous and writeable"),
    (lambda p: [0], TypeError, "out must be a numpy array"),
])
def test_bad_outs_are_refused(make_out, error, words):
    picture = photograph()
    out = make_out(picture)
    with pytest.raises(error, match=words):
        slidepack.adjust(picture, JOB, out=out)


def test_an_out_overlapping_the_image_is_refused():
    both = numpy.concatenate([photograph(), photograph()])
    with pytest.raises(ValueError, match="out overlaps the image"):
        slidepack.adjust(both[:300], JOB, out=both[150:450])


@pytest.mark.parametrize("mode", ["RGB", "L"])
def test_a_jpeg_read_with_pillow_is_adjusted_as_the_tool_adjusts_the_file(tool, tmp_path, mode):
    """Pillow and the tool decode a JPEG with the same libjpeg-turbo: a photograph read with
    Pillow and adjusted here is the tool's preview of the file, byte for byte."""
    rgb = photograph()
    src = tmp_path / "photo.jpg"
    PIL.fromarray(rgb if mode == "RGB" else rgb[:, :, 0], mode).save(src, quality=85)
    tool("preview", "--in", src, *TOOL_ARGS[JOB], "-o", tmp_path / "out.png")
    with PIL.open(src) as photo, PIL.open(tmp_path / "out.png") as out:
        assert numpy.array_equal(slidepack.adjust(numpy.asarray(photo), JOB), numpy.asarray(out))


def test_adjustments_on_several_python_threads_at_once_are_each_their_own():
    from concurrent.futures import ThreadPoolExecutor

    picture = photograph(600, 800)
    jobs = [JOB, RANGE_LIMITED, slidepack.Job(tone=-30), slidepack.Job(white_point=40, yellow=20)]
    alone = [slidepack.adjust(picture, job, threads=1) for job in jobs]
    with ThreadPoolExecutor(len(jobs)) as pool:
        together = list(pool.map(lambda job: slidepack.adjust(picture, job, threads=2), jobs * 3))
    for i, result in enumerate(together):
        assert numpy.array_equal(result, alone[i % len(jobs)])
