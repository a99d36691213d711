"""slidepack for Python: the printer driver module's slider packets, and photographs adjusted
exactly as the packets adjust colours.

The same code as the ``slidepack`` command-line tool and the shared library, compiled into this
package: a job's packet here is byte for byte the one ``slidepack play -o`` writes, and
``adjust`` gives the pixels ``slidepack preview --in`` gives.

>>> import slidepack, numpy
>>> job = slidepack.Job(device=7, tone=20, saturation=15)
>>> len(job.packet())
19652
>>> picture = numpy.zeros((2, 3, 3), numpy.uint8)
>>> slidepack.adjust(picture, job).shape
(2, 3, 3)
"""

from __future__ import annotations

import hashlib
import operator
import os
import struct
import warnings as _warnings
from typing import Any, Dict, List, Optional, Union

import numpy

from . import _slidepack

__all__ = [
    "Job",
    "SliderWarning",
    "adjust",
    "compare",
    "cube",
    "hald",
    "icc",
    "NODE_DTYPE",
    "RECORD_SIZE",
]
__version__ = "1.0.0"

RECORD_SIZE = 36
"""The job record's size in bytes (``PackagerDescriptor``)."""

# The record's layout, little-endian, no padding: size, deviceType, auxIndex, categoryCode,
# levelCode, rangeMode, the seven sliders, five reserved bytes.
_RECORD = struct.Struct("<Iiiiii7b5B")

# From the tool's own table, in record order: (keyword, record field, smallest, largest) for the
# whole numbers, (keyword, record field) for the sliders.
_LAYOUT = _slidepack.record_fields()
_FIELDS = tuple((k, name, low, high) for k, name, _, low, high in _LAYOUT["integers"])
_SLIDERS = tuple((k, name) for k, name, _ in _LAYOUT["sliders"])
if [f[2] for f in _LAYOUT["integers"]] != [4, 8, 12, 16, 20] or [
    s[2] for s in _LAYOUT["sliders"]
] != list(range(24, 31)):
    raise ImportError("slidepack's record table does not match the record's layout")
_KEYWORDS = tuple(f[0] for f in _FIELDS) + tuple(s[0] for s in _SLIDERS)
_RECORD_NAMES = {f[0]: f[1] for f in _FIELDS} | {s[0]: s[1] for s in _SLIDERS}
_LATTICES = ("grid", "coarse", "fine")

NODE_DTYPE = numpy.dtype(
    [("lattice", "U6"), ("index", "i4", (3,)), ("input", "u1", (3,)), ("output", "u1", (3,))]
)
"""One node of ``Job.nodes()``: its lattice (``"grid"``, ``"coarse"``, ``"fine"``), its indices
on that lattice, the colour the lattice feeds the adjuster and the colour the packet holds."""


class SliderWarning(UserWarning):
    """A slider the module does not take as given (the tool's ``slidepack: warning:`` lines)."""


def _whole(name: str, value: Any, low: int, high: int) -> int:
    if isinstance(value, bool) or not hasattr(value, "__index__"):
        raise TypeError(f"{name} takes a whole number from {low} to {high}, not {value!r}")
    number = operator.index(value)
    if not low <= number <= high:
        raise ValueError(f"{name} takes a whole number from {low} to {high}, not {number}")
    return number


def _threads(threads: Optional[int]) -> int:
    if threads is None:
        return 0
    return _whole("threads", threads, 1, _slidepack.most_threads)


class Job:
    """A print job as the driver describes it to the module: the 36-byte record.

    Keyword arguments are the tool's job options with ``_`` for ``-``: ``device``,
    ``range_mode``, ``category``, ``level``, ``aux_index`` (32-bit whole numbers) and the seven
    sliders ``white_point``, ``tone``, ``saturation``, ``black``, ``cyan``, ``magenta``,
    ``yellow`` (-50..+50; any signed byte -128..127 is passed on, as a driver would pass it, and
    the module's view of it comes as a ``SliderWarning`` and in ``warnings()``). Every field
    defaults to 0 and the record's size to 36.

    A Job is immutable and hashable; ``replace(tone=25)`` gives a changed copy.
    """

    __slots__ = ("_record",)

    def __init__(self, **options: int) -> None:
        unknown = sorted(set(options) - set(_KEYWORDS))
        if unknown:
            raise TypeError(
                f"Job() got unknown option {unknown[0]!r}; the options are " + ", ".join(_KEYWORDS)
            )
        fields = [RECORD_SIZE]
        for keyword, _, low, high in _FIELDS:
            fields.append(_whole(keyword, options.get(keyword, 0), low, high))
        for keyword, _ in _SLIDERS:
            fields.append(_whole(keyword, options.get(keyword, 0), -128, 127))
        self._record = _RECORD.pack(*fields, 0, 0, 0, 0, 0)
        self._warn()

    @classmethod
    def from_record(cls, record: Union[bytes, bytearray, memoryview]) -> "Job":
        """The job in a 36-byte record (``slidepack play --write-job`` writes one), taken as it
        stands: its size field and reserved bytes too."""
        data = bytes(memoryview(record).cast("B"))
        if len(data) != RECORD_SIZE:
            raise ValueError(f"job record has {len(data)} bytes, not 36")
        job = cls.__new__(cls)
        job._record = data
        job._warn()
        return job

    def _warn(self) -> None:
        for warning in self.warnings():
            _warnings.warn(warning["message"], SliderWarning, stacklevel=3)

    def record(self) -> bytes:
        """The 36 bytes a driver hands to ``AllocatePackager`` (``slidepack play --job`` reads
        them)."""
        return self._record

    def replace(self, **options: int) -> "Job":
        """A copy with the given options changed (size and reserved bytes kept)."""
        unknown = sorted(set(options) - set(_KEYWORDS))
        if unknown:
            raise TypeError(f"replace() got unknown option {unknown[0]!r}")
        values = list(_RECORD.unpack(self._record))
        for i, (keyword, _, low, high) in enumerate(_FIELDS):
            if keyword in options:
                values[1 + i] = _whole(keyword, options[keyword], low, high)
        for i, (keyword, _) in enumerate(_SLIDERS):
            if keyword in options:
                values[6 + i] = _whole(keyword, options[keyword], -128, 127)
        job = Job.__new__(Job)
        job._record = _RECORD.pack(*values)
        job._warn()
        return job

    def _values(self) -> tuple:
        return _RECORD.unpack(self._record)

    @property
    def size(self) -> int:
        """The record's size field (36 unless the record came otherwise)."""
        return self._values()[0]

    @property
    def reserved(self) -> bytes:
        """The record's five reserved bytes."""
        return self._record[31:36]

    def fields(self) -> Dict[str, Any]:
        """Every field by its record name, as ``slidepack play --json`` names them under
        ``descriptor``."""
        v = self._values()
        named: Dict[str, Any] = {"size": v[0]}
        for i, (_, name, _, _) in enumerate(_FIELDS):
            named[name] = v[1 + i]
        for i, (_, name) in enumerate(_SLIDERS):
            named[name] = v[6 + i]
        named["reserved"] = list(v[13:18])
        return named

    def allocated(self) -> Optional["Job"]:
        """The record as ``AllocatePackager`` leaves it (``rangeMode`` 5 and up and ``auxIndex``
        32 and up reset to 0), or None when it returns no packager (size not 36)."""
        record = _slidepack.allocate(self._record)
        if record is None:
            return None
        job = Job.__new__(Job)
        job._record = record
        return job

    def corrections(self) -> List[Dict[str, Any]]:
        """What ``AllocatePackager`` changes in the record, as ``slidepack play --json`` lists it:
        ``[{"field": "rangeMode", "from": 9, "to": 0}]``; empty when nothing."""
        after = self.allocated()
        if after is None:
            return []
        given, corrected = self.fields(), after.fields()
        return [
            {"field": name, "from": given[name], "to": corrected[name]}
            for name in ("rangeMode", "auxIndex")
            if given[name] != corrected[name]
        ]

    def warnings(self) -> List[Dict[str, Any]]:
        """What the module makes of sliders outside -50..+50, as the tool says it:
        ``[{"field", "value", "effect", "message"}]`` with effect ``"rejected"``, ``"clamped"``
        or ``"outside-range"``."""
        return _slidepack.warnings(self._record)

    def check(self) -> None:
        """Raises ValueError, in the words of the tool's ``--strict``, when any slider draws a
        warning."""
        found = self.warnings()
        if found:
            raise ValueError("--strict: " + "; ".join(w["message"] for w in found))

    def answers(self) -> Dict[str, Any]:
        """Every export's answer for this job in the driver's order, named as
        ``slidepack play --json`` names them (``AllocatePackager`` true when it returned a
        packager)."""
        return _slidepack.answers(self._record)

    def describe(self) -> str:
        """The sliders in words: ``"white point +0, tone +20, ..."`` (titles of the exports)."""
        return _slidepack.describe(self._record)

    def packet(self) -> bytes:
        """The slider packet, filled through the module's exports as a driver fills it:
        ``ResMgrGetSliderPacketSize`` then ``ResMgrGetSliderPacket``. 4964 bytes (interleaved
        9x9x9 and 8x8x8 lattices) or 19652 (17x17x17 grid, device types 7 and 10..15)."""
        return _slidepack.packet(self._record)

    def grid_packet(self) -> bytes:
        """The 17x17x17 grid-form packet of these sliders (device type 7 when this job's gives
        the interleaved form): what the LUT exports are made of."""
        return _slidepack.grid_packet(self._record)

    def sha256(self) -> str:
        """The packet's SHA-256 in hex, as ``slidepack play`` prints it."""
        return hashlib.sha256(self.packet()).hexdigest()

    def takes_effect(self) -> bool:
        """False when the packet equals the one with every slider 0 (``slidersTakeEffect``)."""
        neutral = self.replace(**{keyword: 0 for keyword, _ in _SLIDERS})
        return neutral.packet() != self.packet()

    def nodes(self) -> numpy.ndarray:
        """The packet's nodes in packet order as a structured array of ``NODE_DTYPE``: for each,
        ``lattice``, ``index`` (3), ``input`` (the lattice colour) and ``output`` (the packet's
        colour); ``job.nodes()["output"]`` is an N x 3 uint8 array."""
        packet = numpy.frombuffer(self.packet(), numpy.uint8).reshape(-1, 4)
        lattice, index, colour = _slidepack.node_sites(len(packet) * 4)
        nodes = numpy.empty(len(packet), NODE_DTYPE)
        nodes["lattice"] = numpy.array(_LATTICES)[lattice]
        nodes["index"] = index
        nodes["input"] = colour
        nodes["output"] = packet[:, 1:]
        return nodes

    def __eq__(self, other: object) -> bool:
        return isinstance(other, Job) and other._record == self._record

    def __hash__(self) -> int:
        return hash(self._record)

    def __repr__(self) -> str:
        v = self._values()
        values = dict(zip(_KEYWORDS, v[1:13]))
        shown = [f"{k}={values[k]}" for k in _KEYWORDS if values[k] != 0]
        if v[0] != RECORD_SIZE or any(v[13:]):
            return f"Job.from_record({self._record!r})"
        return "Job(" + ", ".join(shown) + ")"

    def __reduce__(self):
        return (Job.from_record, (self._record,))


def _job(job: Any) -> bytes:
    if not isinstance(job, Job):
        raise TypeError(f"expected a slidepack.Job, not {type(job).__name__}")
    return job.record()


def adjust(
    image: Any, job: Job, threads: Optional[int] = None, out: Optional[numpy.ndarray] = None
) -> numpy.ndarray:
    """The picture with the job's sliders applied exactly: every colour through the module's own
    adjuster, loaded as the packet fill loads it, as ``slidepack preview --in`` adjusts a
    photograph, byte for byte.

    image: uint8, H x W x 3 (RGB), H x W x 4 (RGBA: alpha kept as it is) or H x W (grey, or
    H x W x 1: taken as three equal channels, as the tool reads a grey file; the result is
    RGB). Any strides (slices, flipped or transposed views) are read as they are; the input is
    never changed. Other dtypes raise TypeError, other shapes ValueError.

    threads: how many threads (1..1024); None takes the CPUs this process may run on. Every
    count gives the same bytes. The GIL is released while the pixels are worked on; another
    thread writing the input array meanwhile gets no guarantee about the pixels it changed.
    Ctrl-C (or any signal whose handler raises) stops the work within a few milliseconds and
    raises its exception; ``out`` is then partly written.

    out: where to write the result instead of a new array: a C-contiguous, writeable uint8
    array of the result's shape, which may be the image itself (adjusted in place) but may not
    overlap it otherwise.

    Returns the result (a new C-contiguous uint8 array, H x W x 3 or H x W x 4, or out).
    """
    pixels = numpy.asarray(image)
    if out is not None:
        if not isinstance(out, numpy.ndarray):
            raise TypeError(f"out must be a numpy array, not {type(out).__name__}")
        same = (
            out.__array_interface__["data"][0] == pixels.__array_interface__["data"][0]
            and out.shape == pixels.shape
            and out.strides == pixels.strides
        )
        if not same and numpy.may_share_memory(out, pixels):
            raise ValueError("out overlaps the image: pass the image itself, or other memory")
    return _slidepack.adjust(pixels, _job(job), _threads(threads), out)


def compare(a: Any, b: Any) -> Dict[str, Any]:
    """How far two pictures of one size lie apart, as ``slidepack preview --report`` says it:
    levels (``largest``, ``largest_of`` per channel, ``largest_at`` (x, y), ``mean``,
    ``differing_pixels``, ``pixels``) and ``delta_e2000`` (``mean``, ``p95`` nearest rank,
    ``max``), the values taken as sRGB (Little CMS, CIELAB D50). uint8 H x W x 3 or x 4; alpha is
    not compared."""
    return _slidepack.compare(numpy.asarray(a), numpy.asarray(b))


def cube(job: Job, shaper: bool = False) -> bytes:
    """The job's grid packet as a .cube file, exactly what ``slidepack cube`` writes: a plain
    3-D table (``LUT_3D_SIZE 17``), or with ``shaper=True`` the 1-D + 3-D form of
    ``slidepack cube --shaper`` that OpenColorIO and DaVinci Resolve read, on which every lattice
    colour gives its node."""
    return _slidepack.cube(_job(job), bool(shaper))


def _profile_date() -> int:
    epoch = os.environ.get("SOURCE_DATE_EPOCH", "")
    if epoch == "":
        return _slidepack.fixed_profile_date
    if not epoch.isdigit() or not epoch.isascii() or int(epoch) >= 2**63:
        raise ValueError(f"SOURCE_DATE_EPOCH='{epoch}' is not a whole number of seconds since 1970")
    return int(epoch)


def icc(job: Job, version: int = 2, created: Optional[int] = None) -> bytes:
    """The job's grid packet as an ICC device link (RGB to RGB), exactly what ``slidepack icc``
    writes: v2.4 (``version=2``, read by every ICC reader) or v4.3 (``version=4``). created:
    the header's date in seconds since 1970 UTC; None takes ``SOURCE_DATE_EPOCH`` when set, else
    2000-01-01, as the tool does."""
    if isinstance(version, bool) or version not in (2, 4):
        raise ValueError(f"version takes 2 or 4, not {version!r}")
    when = _profile_date() if created is None else _whole("created", created, 0, 2**63 - 1)
    return _slidepack.icc(_job(job), version, when)


def hald(job: Job, level: int = 8, threads: Optional[int] = None) -> numpy.ndarray:
    """The job's Hald CLUT as a uint8 array (level**3 square, RGB), every entry exactly through
    the adjuster: the pixels of ``slidepack hald --level LEVEL``'s PNG. Save it with Pillow
    (``PIL.Image.fromarray(h).save("hald.png")``)."""
    return _slidepack.hald(_job(job), _whole("level", level, 2, 16), _threads(threads))
