import numpy as np
import pytest

import _velmora as v


def layers(n=3, vs_moho_km_s=3.6, **overrides):
    arrays = dict(
        thickness_km=np.array([2, 3, 5, 7][:n], np.float32),
        vp_km_s=np.array([4.0, 5.2, 6.3, 7.8][:n]),
        vsh_km_s=np.array([2.0, 3.0, 3.7, 4.5][:n]),
        density_g_cm3=np.array([2.4, 2.6, 2.8, 3.2][:n]),
        quality_factor_p=np.full(n, 200, np.float32),
        quality_factor_s=np.full(n, 100, np.float32),
    )
    return {**arrays, "vs_moho_km_s": vs_moho_km_s, **overrides}


@pytest.mark.parametrize(
    "n, vs_moho, count", [(3, 3.6, 3), (4, 3.6, 3), (3, 4.5, 3), (1, 3.6, 1), (4, 3.0, 2)]
)
def test_layer_count_after_moho_truncation(n, vs_moho, count):
    assert v.VelocityModel1D(**layers(n, vs_moho)).layer_count == count


@pytest.mark.parametrize(
    "name, value",
    [
        ("thickness_km", np.array([2, 3, 5], np.float64)),
        ("vp_km_s", np.array([4, 5, 6], np.float32)),
        ("vsh_km_s", [2.0, 3.0, 3.7]),
        ("density_g_cm3", np.ones((3, 1))),
        ("quality_factor_s", np.array([1, 2, 3], ">f4")),
    ],
)
def test_array_type_refusals_name_the_parameter(name, value):
    with pytest.raises(TypeError) as info:
        v.VelocityModel1D(**layers(**{name: value}))
    assert str(info.value) == f"'{type(value).__name__}' object is not an instance of 'ndarray'"
    assert info.value.__notes__ == [f"while processing '{name}'"]


def test_strided_and_misaligned_arrays_are_refused_without_note():
    strided = np.array([4.0, 0, 5.2, 0, 6.3, 0])[::2]
    misaligned = np.zeros(3 * 8 + 1, np.uint8)[1:].view(np.float64)
    misaligned[...] = [4.0, 5.2, 6.3]
    for array in (strided, misaligned):
        with pytest.raises(TypeError) as info:
            v.VelocityModel1D(**layers(vp_km_s=array))
        assert str(info.value) == "The given array is not contiguous or is misaligned."
        assert not getattr(info.value, "__notes__", None)


def test_lengths_must_agree():
    with pytest.raises(ValueError) as info:
        v.VelocityModel1D(**layers(vsh_km_s=np.array([2.0, 3.0])))
    assert str(info.value) == (
        "every layer property must have one entry per layer. Got lengths [3, 3, 2, 3, 3, 3] for "
        "(thickness_km, vp_km_s, vsh_km_s, density_g_cm3, quality_factor_p, quality_factor_s)"
    )


def test_empty_model_is_refused():
    with pytest.raises(ValueError, match="^velocity model has no layers$"):
        v.VelocityModel1D(**layers(0))


@pytest.mark.parametrize("vs_moho, shown", [(2.0, "2"), (1.5, "1.5"), (3.55, "3.55"), (4, None)])
def test_first_layer_at_the_moho_is_refused(vs_moho, shown):
    kwargs = layers(vs_moho_km_s=vs_moho)
    kwargs["vsh_km_s"] = np.array([max(vs_moho, 2.0), 3.0, 3.7])
    with pytest.raises(ValueError) as info:
        v.VelocityModel1D(**kwargs)
    shown = shown or str(vs_moho)
    assert str(info.value) == (
        f"the first layer already reaches vs_moho = {shown} km/s, so there is no model above the Moho to simulate"
    )


def test_vs_moho_conversion_refusal_has_note():
    with pytest.raises(TypeError) as info:
        v.VelocityModel1D(**layers(vs_moho_km_s="fast"))
    assert info.value.__notes__ == ["while processing 'vs_moho_km_s'"]


def narrow_every_element_type(arrays):
    """Views each array's memory as elements of half the width: twice as many, in the same bytes."""
    for array in arrays:
        array.dtype = {np.dtype(np.float64): np.float32, np.dtype(np.float32): np.float16}[array.dtype]


def shrink_to_nothing(arrays):
    for array in arrays:
        array.resize(0, refcheck=False)


class ChangesTheArrays:
    """A Moho velocity whose conversion changes the layer arrays in place before answering."""

    def __init__(self, arrays, change):
        self.arrays = arrays
        self.change = change

    def __float__(self):
        self.change(self.arrays)
        return 3.6


@pytest.mark.parametrize("change", [narrow_every_element_type, shrink_to_nothing])
def test_layers_are_taken_as_they_were_when_their_argument_was_converted(change):
    # The Moho velocity is converted after the arrays; what its __float__ does to them must not
    # reach the model (read past their end, or into freed memory, under the address sanitizer).
    kwargs = layers(4)
    arrays = [kwargs[name] for name in kwargs if name != "vs_moho_km_s"]
    kwargs["vs_moho_km_s"] = ChangesTheArrays(arrays, change)
    assert v.VelocityModel1D(**kwargs).layer_count == v.VelocityModel1D(**layers(4)).layer_count
