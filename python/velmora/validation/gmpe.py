"""Medians and standard deviations of three NGA-West2 ground-motion models for a scenario.

The models are BSSA14 (Boore et al., 2014, Earthquake Spectra 30, 1057-1085), ASK14
(Abrahamson et al., 2014, Earthquake Spectra 30, 1025-1055) and CY14 (Chiou & Youngs, 2014,
Earthquake Spectra 30, 1117-1153), as implemented by the pygmm package (the optional extra
`velmora[validate]`). All three predict RotD50 of 5 %-damped PSA and PGA, in g, for active
crustal regions; California is used for the regional terms.

The rupture is described by the segment of largest seismic moment (dip, rake, down-dip
width) and by the whole source (moment magnitude, depth to the top of rupture, the smallest
top depth of any segment). Basin depths take each model's default for the Vs30. PGV is
predicted in cm/s, the accelerations in g and turned into cm/s².
"""

import dataclasses
import warnings

import numpy as np

from ..scenario.fault_size import mechanism_of_rake
from ..scenario.slip import magnitude_from_moment, segment_moment

MODEL_NAMES = ("BSSA14", "ASK14", "CY14")
_CLASSES = {
    "BSSA14": "BooreStewartSeyhanAtkinson2014",
    "ASK14": "AbrahamsonSilvaKamai2014",
    "CY14": "ChiouYoungs2014",
}
G_CM_S2 = 980.665
# The models' inputs as messages name them: label and unit.
INPUT_LABELS = {
    "mag": ("Mw", ""),
    "v_s30": ("Vs30", "m/s"),
    "depth_tor": ("Ztor", "km"),
    "dist_rup": ("Rrup", "km"),
    "dist_jb": ("Rjb", "km"),
}
# Inputs that describe the event or the site, the same at every station.
EVENT_INPUTS = ("mag", "mechanism", "dip", "width", "depth_tor", "v_s30")


@dataclasses.dataclass(frozen=True)
class Rupture:
    """What the models need to know of the source."""

    magnitude: float
    mechanism: str  # SS strike-slip, RS reverse, NS normal
    dip_deg: float
    width_km: float
    top_depth_km: float


def rupture_of(scenario):
    moments = [segment_moment(s, scenario.crust) for s in scenario.segments]
    main = scenario.segments[int(np.argmax(moments))]
    return Rupture(
        magnitude=float(magnitude_from_moment(sum(moments))),
        mechanism=mechanism_of_rake(main.rake_deg),
        dip_deg=float(main.dip_deg),
        width_km=float(main.slip.shape[0] * main.subfault_width_km),
        top_depth_km=float(min(s.top_depth_km for s in scenario.segments)),
    )


def _models():
    try:
        import pygmm
    except ImportError as error:
        raise ImportError(
            "comparing with ground-motion models needs pygmm: pip install 'velmora[validate]'"
        ) from error
    return {name: getattr(pygmm, cls) for name, cls in _CLASSES.items()}


def model_inputs(rupture, distances, vs30_m_s):
    """The models' inputs at each station: one dict of `pygmm.Scenario` keywords per station."""
    return [
        dict(
            mag=rupture.magnitude,
            mechanism=rupture.mechanism,
            dip=rupture.dip_deg,
            width=rupture.width_km,
            depth_tor=rupture.top_depth_km,
            v_s30=vs30_m_s,
            dist_rup=float(distances.rupture_km[i]),
            dist_jb=float(distances.joyner_boore_km[i]),
            dist_x=float(distances.rx_km[i]),
            dist_y0=float(distances.ry0_km[i]),
            on_hanging_wall=bool(distances.rx_km[i] >= 0 and rupture.dip_deg < 89.0),
            region="california",
            vs_source="measured",
        )
        for i in range(len(distances.rupture_km))
    ]


def predict(rupture, distances, vs30_m_s, periods_s):
    """ln medians (cm/s², PGV in cm/s) and ln standard deviations of each model, for PGA, each
    period and PGV.

    Returns {model: (ln_median, ln_sigma)}, each (stations, 2 + len(periods_s)), column 0 PGA,
    the last column PGV.
    """
    import pygmm

    models = _models()
    inputs = model_inputs(rupture, distances, vs30_m_s)
    out = {}
    for name, model_class in models.items():
        median = np.empty((len(inputs), 2 + len(periods_s)))
        sigma = np.empty_like(median)
        for i, station_inputs in enumerate(inputs):
            # pygmm warns of inputs beyond a model's range on its own, in lines that do not
            # say which model or station; `outside_ranges` names them.
            with warnings.catch_warnings():
                warnings.filterwarnings("ignore", category=UserWarning, module="pygmm")
                model = model_class(pygmm.Scenario(**station_inputs))
            median[i, 0], sigma[i, 0] = model.pga, model.ln_std_pga
            median[i, 1:-1] = model.interp_spec_accels(periods_s) * G_CM_S2
            sigma[i, 1:-1] = model.interp_ln_stds(periods_s)
            median[i, -1], sigma[i, -1] = model.pgv, model.ln_std_pgv
        median[:, 0] *= G_CM_S2
        out[name] = (np.log(median), sigma)
    return out


@dataclasses.dataclass(frozen=True, eq=False)
class OutsideRange:
    """An input of one model beyond the range the model declares for it (`low`, `high`, None
    where open), at the stations of the mask `stations`. `values` holds the input per station;
    an event input (`input` in EVENT_INPUTS) is the same at every station."""

    model: str
    input: str
    low: float | None
    high: float | None
    values: np.ndarray
    stations: np.ndarray


def describe_outside_range(found, station_names):
    """One phrase for an `OutsideRange`, such as "ASK14 Vs30 1100 m/s, range 180-1000 m/s" or
    "CY14 Rrup 325 km at S9, range 0-300 km"."""
    label, unit = INPUT_LABELS.get(found.input, (found.input, ""))
    unit = f" {unit}" if unit else ""
    if found.low is None:
        bounds = f"at most {found.high:g}"
    elif found.high is None:
        bounds = f"at least {found.low:g}"
    else:
        bounds = f"{found.low:g}-{found.high:g}"
    where = np.flatnonzero(found.stations)
    if found.input in EVENT_INPUTS:
        values = f"{found.values[where[0]]:g}{unit}"
    else:
        values = ", ".join(f"{found.values[i]:.0f}{unit} at {station_names[i]}" for i in where)
    return f"{found.model} {label} {values}, range {bounds}{unit}"


def outside_ranges(rupture, distances, vs30_m_s):
    """The models' inputs beyond the ranges each model declares, as `OutsideRange` records."""
    inputs = model_inputs(rupture, distances, vs30_m_s)
    found = []
    for name, model_class in _models().items():
        for parameter in model_class.PARAMS:
            low, high = getattr(parameter, "min", None), getattr(parameter, "max", None)
            if (low is None and high is None) or parameter.name not in inputs[0]:
                continue
            values = np.array([float(station[parameter.name]) for station in inputs])
            beyond = np.zeros(len(values), bool)
            if low is not None:
                beyond |= values < low
            if high is not None:
                beyond |= values > high
            if beyond.any():
                found.append(OutsideRange(name, parameter.name, low, high, values, beyond))
    return found
