import os
import pathlib
import pickle
import subprocess
import sys
import sysconfig
import weakref

import numpy as np
import pytest
from scenario_data import make_simulator, stations

import _velmora as v

CLASSES = [
    "FaultSegment",
    "SlipModel",
    "VelocityModel1D",
    "SourceParameters",
    "PathParameters",
    "SiteParameters",
    "RecordParameters",
    "HfConfig",
    "Simulator",
]

SIGNATURES = {
    "FaultSegment": "(*, longitude_deg, latitude_deg, strike_deg, dip_deg, rake_deg, top_depth_km, "
    "subfault_length_km, subfault_width_km, hypocentre_along_strike_km, hypocentre_down_dip_km, slip, "
    "rise_time_s, rupture_time_s, stress_drop_bars)",
    "SlipModel": "(segments)",
    "VelocityModel1D": "(*, thickness_km, vp_km_s, vsh_km_s, density_g_cm3, quality_factor_p, quality_factor_s, "
    "vs_moho_km_s)",
    "SourceParameters": "(*, corner_frequency_constant, corner_frequency_alpha, rupture_velocity_fraction, "
    "rupture_velocity_shallow, rupture_velocity_deep, rupture_velocity_sigma)",
    "PathParameters": "(*, rayset, path_duration_model)",
    "SiteParameters": "(*, fmax_hz)",
    "RecordParameters": "(*, duration_s, dt)",
    "HfConfig": "(*, source, path, site, record)",
    "Simulator": "(config, slip_model, velocity_model)",
}

# Beyond construction, the only public members: everything else a class carries is `object`'s
# or private.
PUBLIC_MEMBERS = {
    "SlipModel": {"subfault_count"},
    "VelocityModel1D": {"layer_count"},
    "Simulator": {"run_stations"},
}

DOCS = {
    "FaultSegment": "One fault segment: geometry plus the four subfault grids.\n\n"
    "Grids are `(down_dip, along_strike)` for `slip`/`rise`/`trup`/`stress_drop_bars` and the\n"
    "row order the `.stoch` format itself uses.",
    "SlipModel": "A whole slip model: one or more [`PyFaultSegment`].",
    "VelocityModel1D": "The 1-D velocity model, already truncated at the Moho.",
    "SourceParameters": "The earthquake source: how strong the high-frequency radiation is, and how fast the\n"
    "rupture travels.",
    "PathParameters": "The path from source to site shared by every station: which rays, and how duration grows\n"
    "with distance.",
    "SiteParameters": "The near-surface parameters shared by every station.\n\n"
    "Quarter-wavelength site amplification is always applied and is not a field here.",
    "RecordParameters": "The shape of the record to produce.",
    "HfConfig": "Everything needed to simulate, with nothing about where the inputs came from.",
}


def test_all_lists_the_classes_in_registration_order():
    assert v.__all__ == CLASSES
    for name in v.__all__:
        assert getattr(v, name).__name__ == name


def test_module_has_an_empty_docstring():
    assert v.__doc__ == ""


@pytest.mark.skipif(
    not hasattr(sys, "_is_gil_enabled") or not sysconfig.get_config_var("Py_GIL_DISABLED"),
    reason="only a free-threaded interpreter can run without the GIL",
)
def test_import_leaves_the_gil_disabled():
    # In a fresh interpreter: an import that re-enabled the GIL would keep it enabled for good.
    code = "import sys, numpy; before = sys._is_gil_enabled(); import _velmora; print(before, sys._is_gil_enabled())"
    env = {key: value for key, value in os.environ.items() if key != "PYTHON_GIL"}
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=60)
    assert done.returncode == 0, done.stderr
    before, after = done.stdout.split()
    if before == "True":
        pytest.skip("NumPy enabled the GIL before _velmora was imported")
    assert after == "False"


def test_isolated_subinterpreters_refuse_the_import():
    interpreters = pytest.importorskip("concurrent.interpreters")
    interpreter = interpreters.create()
    try:
        with pytest.raises(interpreters.ExecutionFailed) as info:
            interpreter.exec("import _velmora")
    finally:
        interpreter.close()
    assert info.value.excinfo.type.__name__ == "ImportError"
    assert "_velmora" in info.value.excinfo.msg  # refused by the module itself, not by NumPy
    out = make_simulator(shape=(1, 1)).run_stations(**stations([10.0]))
    assert np.all(np.isfinite(out)) and np.any(out != 0)


@pytest.mark.parametrize("name", CLASSES)
def test_class_strings_and_shape(name):
    cls = getattr(v, name)
    assert cls.__name__ == name
    assert cls.__qualname__ == name
    assert cls.__text_signature__ == SIGNATURES[name]
    if name in DOCS:  # the Simulator's long docstring is checked with its class
        assert cls.__doc__ == DOCS[name]
    assert cls.__bases__ == (object,)
    with pytest.raises(TypeError):
        type("Derived", (cls,), {})
    with pytest.raises(TypeError):
        cls.extra = 1
    own = {member for member in set(dir(cls)) - set(dir(object)) if not member.startswith("_")}
    assert own == PUBLIC_MEMBERS.get(name, set())


def test_instances_are_immutable_without_dict_or_weakrefs(config, site):
    for instance in (config, site):
        with pytest.raises(AttributeError):
            instance.fmax_hz = 3.0
        assert not hasattr(instance, "__dict__")
        with pytest.raises(TypeError):
            weakref.ref(instance)


def test_equality_is_identity_and_pickling_is_refused(site):
    assert site == site
    assert site != v.SiteParameters(fmax_hz=25.0)
    for protocol in range(pickle.HIGHEST_PROTOCOL + 1):
        with pytest.raises(TypeError):
            pickle.dumps(site, protocol=protocol)


# Each script leaves a daemon thread working in the module while the main thread leaves the
# interpreter; sooner or later the interpreter ends that thread as it re-attaches, after a batch
# or inside a conversion that runs Python code.
EXIT_DURING = {
    "batch": """
import threading
from scenario_data import make_simulator, stations

simulator = make_simulator(duration_s=4.0, shape=(1, 1), rayset=(1,))
one = stations([10.0])
running = threading.Event()

def batches():
    while True:
        simulator.run_stations(**one)
        running.set()

threading.Thread(target=batches, daemon=True).start()
running.wait()
""",
    "conversion": """
import threading
import _velmora

running = threading.Event()

class SlowFloat:
    def __float__(self):
        running.set()
        return float(sum(range(20000)))

def conversions():
    while True:
        _velmora.SiteParameters(fmax_hz=SlowFloat())

threading.Thread(target=conversions, daemon=True).start()
running.wait()
""",
}


@pytest.mark.parametrize("work", EXIT_DURING)
def test_interpreter_exit_while_a_thread_works_in_the_module_ends_cleanly(work):
    for _ in range(8):
        done = subprocess.run(
            [sys.executable, "-c", EXIT_DURING[work]],
            cwd=pathlib.Path(__file__).parent,
            capture_output=True,
            text=True,
            timeout=60,
        )
        assert (done.returncode, done.stderr) == (0, "")
