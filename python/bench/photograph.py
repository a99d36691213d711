"""The 24-megapixel photograph of bench/preview_benchmark.cpp (BM_ExactPreview), made again in
numpy, so that `python -m timeit` times slidepack.adjust on the same pixels.

    python python/bench/photograph.py photo.npy      # writes it, prints its distinct colours
"""

import sys

import numpy

WIDTH, HEIGHT = 6000, 4000


def noise(count, seed=12345):
    """state = state * 1664525 + 1013904223 (mod 2**32), count times: the states, in order."""
    a, c, mask = 1664525, 1013904223, 0xFFFFFFFF
    block = 1 << 16
    # Jump-ahead tables: state_k = A[k] * state_0 + C[k] for k = 1..block.
    A = numpy.empty(block, numpy.uint64)
    C = numpy.empty(block, numpy.uint64)
    x, y = 1, 0
    for k in range(block):
        x, y = (x * a) & mask, (y * a + c) & mask
        A[k], C[k] = x, y
    out = numpy.empty(count, numpy.uint32)
    state = seed
    for start in range(0, count, block):
        n = min(block, count - start)
        states = (A[:n] * numpy.uint64(state) + C[:n]) & numpy.uint64(mask)
        out[start:start + n] = states
        state = int(states[-1])
    return out


def photograph():
    v = (numpy.arange(HEIGHT, dtype=numpy.float64) / HEIGHT)[:, None]
    u = (numpy.arange(WIDTH, dtype=numpy.float64) / WIDTH)[None, :]
    rgb = numpy.empty((HEIGHT, WIDTH, 3))
    rgb[:, :, 0] = 70 + 140 * v + 35 * numpy.sin(9 * u + 3 * v)
    rgb[:, :, 1] = 110 + 60 * numpy.cos(7 * v + 4 * u) + 20 * numpy.sin(23 * u)
    rgb[:, :, 2] = 200 - 150 * v + 25 * numpy.cos(17 * u * v)
    distance = numpy.hypot(u - 0.4, v - 0.45)
    skin = distance < 0.2
    shade = 1.1 - distance * 2
    for c, base in enumerate((215, 160, 130)):
        rgb[:, :, c] = numpy.where(skin, base * shade, rgb[:, :, c])
    level = rgb.reshape(-1) + (noise(rgb.size) >> 28).astype(numpy.float64) - 7.5
    return numpy.clip(level, 0, 255).astype(numpy.uint8).reshape(HEIGHT, WIDTH, 3)


if __name__ == "__main__":
    photo = photograph()
    numpy.save(sys.argv[1], photo)
    keys = photo[:, :, 0].astype(numpy.uint32) << 16 | photo[:, :, 1].astype(numpy.uint32) << 8 | photo[:, :, 2]
    print(f"{sys.argv[1]}: {WIDTH} x {HEIGHT}, {len(numpy.unique(keys))} distinct colours")
