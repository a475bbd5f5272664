"""Hostile arguments for the property tests: values at the edges of every numeric type, arrays of
every element type, byte order, dimension count, stride and alignment, and objects whose
conversion methods fail or lie."""

import math

import numpy as np
from hypothesis import strategies as st
from hypothesis.extra import numpy as hnp


class Sabotage(Exception):
    """Raised by the hostile objects; a call must let it through unchanged."""


class FailingFloat:
    def __float__(self):
        raise Sabotage("__float__ failed")


class FloatOfWrongType:
    def __float__(self):
        return "2.5"


class Float:
    def __init__(self, value):
        self.value = value

    def __float__(self):
        return self.value


class FailingIndex:
    def __index__(self):
        raise Sabotage("__index__ failed")


class IndexOfWrongType:
    def __index__(self):
        return 1.5


class HugeIndex:
    def __index__(self):
        return 2**80


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


class FailingLen(list):
    def __len__(self):
        raise Sabotage("__len__ failed")


class LyingLen(list):
    def __len__(self):
        return 2**62


class InterruptedLen(list):
    def __len__(self):
        raise KeyboardInterrupt


class FailingIter(list):
    def __iter__(self):
        raise Sabotage("__iter__ failed")


class IterFailsMidway(list):
    def __iter__(self):
        yield from super().__iter__()
        raise Sabotage("iteration failed midway")


class FailingGetitem:
    """A sequence by protocol whose items cannot be had."""

    def __len__(self):
        return 2

    def __getitem__(self, index):
        raise Sabotage("__getitem__ failed")


class ArraySubclass(np.ndarray):
    pass


ANY_OBJECT = st.sampled_from(
    [
        None,
        "1.5",
        b"1",
        1j,
        object(),
        [1.0],
        (1,),
        {},
        {1: 2},
        np.float32(1),
        np.array(1.0),
        FailingFloat(),
        FailingIndex(),
        FailingLen([1]),
        FailingIter([1]),
        FailingGetitem(),
        HugeIndex(),
    ]
)

EDGE_FLOATS = [
    0.0,
    -0.0,
    5e-324,
    -5e-324,
    1e-45,
    1.4e-45,
    1.1754942e-38,
    3.4028235e38,
    3.4028236e38,
    1e39,
    1.7976931348623157e308,
    math.nan,
    -math.nan,
    math.inf,
    -math.inf,
]

# What the interpreter can (or cannot) turn into a float.
FLOATS = st.one_of(
    st.floats(),
    st.floats(width=32),
    st.floats(-100, 100),
    st.sampled_from(EDGE_FLOATS),
    st.integers(),
    st.sampled_from([10**400, -(10**400), True, 2**64]),
    st.floats(width=32).map(np.float32),
    st.floats().map(np.float64),
    st.floats(width=16).map(np.float16),
    st.sampled_from(
        [np.longdouble("1e4000"), np.longdouble("-1e-4000"), np.int64(-(2**63)), np.uint64(2**64 - 1)]
    ),
    st.sampled_from(
        [FailingFloat(), FloatOfWrongType(), FailingIndex(), IndexOfWrongType(), HugeIndex(), Index(7)]
    ),
    ANY_OBJECT,
)

# What the interpreter can (or cannot) take as an index.
INTEGERS = st.one_of(
    st.integers(-3, 15),
    st.integers(),
    st.sampled_from([2**31 - 1, 2**31, -(2**31), -(2**31) - 1, 2**63, 10**100, True]),
    st.integers(-(2**31), 2**31 - 1).map(np.int32),
    st.integers(0, 2**64 - 1).map(np.uint64),
    st.integers(-3, 15).map(Index),
    st.floats(),
    ANY_OBJECT,
)

# Sequences of ray codes and things that only look like them.
RAYSETS = st.one_of(
    st.lists(st.integers(0, 6), max_size=4),
    st.lists(INTEGERS, max_size=3),
    st.lists(st.integers(0, 6), max_size=3).flatmap(
        lambda codes: st.sampled_from(
            [
                tuple(codes),
                FailingLen(codes),
                LyingLen(codes),
                FailingIter(codes),
                IterFailsMidway(codes),
                np.array(codes, np.int64),
                np.array(codes, np.uint8),
            ]
        )
    ),
    st.sampled_from([range(3), "12", b"\x01", FailingGetitem(), (x for x in [1]), {1: 1}, 5, None]),
)

# Element types of every kind and byte order, for arrays that are not what a parameter wants.
OTHER_DTYPES = st.one_of(
    hnp.scalar_dtypes(),
    hnp.floating_dtypes(endianness="?"),
    hnp.integer_dtypes(endianness="?"),
    hnp.unsigned_integer_dtypes(endianness="?"),
    hnp.complex_number_dtypes(endianness="?"),
    hnp.byte_string_dtypes(max_len=3),
    hnp.unicode_string_dtypes(max_len=3),
    hnp.array_dtypes(max_size=2),
    st.just(np.dtype(object)),
)

# Layouts of a grid that keep its element type; "swapped" changes the byte order and so the type.
GRID_LAYOUTS = ["C", "F", "strided", "reversed", "misaligned", "readonly", "subclass", "matrix"]
LAYOUTS = [*GRID_LAYOUTS, "swapped"]


def elements_of(dtype):
    if dtype.kind == "f":
        return st.floats(width=8 * dtype.itemsize, allow_subnormal=True)
    return None


@st.composite
def laid_out(draw, dtype, shape, elements=None, layouts=LAYOUTS):
    """An array of the given element type and logical shape in one of many memory layouts."""
    dtype = np.dtype(dtype)
    values = draw(hnp.arrays(dtype, shape, elements=elements if elements is not None else elements_of(dtype)))
    layout = draw(st.sampled_from(layouts))
    if dtype.hasobject and layout == "misaligned":
        layout = "C"  # object arrays cannot be laid over raw memory
    if layout == "F":
        return np.asfortranarray(values)
    if layout == "strided":
        wide = np.zeros((shape[0] * 2, *shape[1:]) if shape else (), dtype)
        if not shape:
            return values
        wide[::2] = values
        return wide[::2]
    if layout == "reversed":
        return values[::-1].copy()[::-1] if values.ndim else values
    if layout == "misaligned":
        buffer = bytearray(values.nbytes + 1)
        shifted = np.frombuffer(buffer, dtype=dtype, count=values.size, offset=1).reshape(values.shape)
        shifted[...] = values
        return shifted
    if layout == "swapped":
        return values.astype(dtype.newbyteorder())
    if layout == "readonly":
        values.flags.writeable = False
        return values
    if layout == "subclass":
        return values.view(ArraySubclass)
    if layout == "matrix" and values.ndim == 2:
        return np.asmatrix(values)
    return values


@st.composite
def arrays_for(draw, dtype, ndim, max_side=4, elements=None):
    """Mostly arrays of the wanted element type and dimension count in any layout and length,
    sometimes arrays of another kind, sometimes objects that are no arrays at all."""
    choice = draw(st.integers(0, 9))
    if choice < 6:
        shape = draw(st.tuples(*[st.integers(0, max_side)] * ndim))
        return draw(laid_out(dtype, shape, elements))
    if choice < 8:
        shape = draw(hnp.array_shapes(min_dims=0, max_dims=3, min_side=0, max_side=max_side))
        other = draw(st.sampled_from([np.dtype(dtype)]) | OTHER_DTYPES)
        return draw(laid_out(other, shape))
    return draw(st.one_of(ANY_OBJECT, st.lists(st.floats(), max_size=3), st.floats()))
