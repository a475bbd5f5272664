"""The standard calibration set: six events against BSSA14, ASK14 and CY14.

Mw 5.5, 6.5 and 7.2, each strike-slip (vertical, rake 180°) and reverse (dip 40°, rake 90°),
with fault areas from Wells & Coppersmith (1994, all slip types: log10 A = −3.49 + 0.91 Mw)
on 2 km subfaults and random k⁻² slip scaled to the exact Mw. 24 stations per event at
Joyner-Boore distances of 4, 10, 20, 40, 80 and 150 km in four directions (45°, 90°, 135°
and 270° from strike, so reverse events have hanging-wall and footwall stations). The crust
is the generic rock profile of `generic_crust.csv` (Vs30 760 m/s). Run by hand, niced:

    nice .venv/bin/python validation/standard_set.py [--stress 250] [--kappa 0.035] \\
        [--alpha 0.1] [--q-scale 0.5] [--seeds 1] [--out validation/results/NAME]

It prints the bias B(T) = mean ln(sim/model) of RotD50 against the mean of the three models'
ln medians, per event and over all, for 5-150 km, the slope of the residual against ln Rrup,
the within-event scatter and the vertical/horizontal PGA ratio; `--out` keeps each event's
residuals as CSV (see `distance_bins.py`).
"""

import argparse
import math
import pathlib
import sys

import numpy as np

import velmora
from velmora.scenario.distance import segment_distances
from velmora.scenario.loading import parse_scenario
from velmora.validation.comparison import validate

HERE = pathlib.Path(__file__).resolve().parent
EVENTS = [(m, mech) for m in (5.5, 6.5, 7.2) for mech in ("SS", "RS")]
RJB_KM = (4.0, 10.0, 20.0, 40.0, 80.0, 150.0)
AZIMUTHS_FROM_STRIKE_DEG = (45.0, 90.0, 135.0, 270.0)
SUBFAULT_KM = 2.0
SEISMOGENIC_DEPTH_KM = 16.0


def fault_size(magnitude, dip_deg, top_km):
    """Along-strike and down-dip subfault counts for the Wells-Coppersmith area, the width
    limited by the seismogenic depth."""
    area = 10.0 ** (-3.49 + 0.91 * magnitude)
    max_width = (SEISMOGENIC_DEPTH_KM - top_km) / math.sin(math.radians(dip_deg))
    width = min(math.sqrt(area / 1.5), max_width)
    length = area / width
    return max(2, round(length / SUBFAULT_KM)), max(2, round(width / SUBFAULT_KM))


def station_positions(segment_table, shape):
    """Stations at the target Rjb in each direction from the centre of the surface projection."""

    class Plane:
        pass

    plane = Plane()
    for key, value in segment_table.items():
        setattr(plane, key, value)
    plane.slip = np.zeros(shape)
    return station_positions_at(plane, RJB_KM, AZIMUTHS_FROM_STRIKE_DEG)


def station_positions_at(plane, rjb_km, azimuths_from_strike_deg):
    """Stations at each Rjb of `rjb_km` in each direction of `azimuths_from_strike_deg` from the
    centre of the surface projection of `plane` (a segment), found by bisection along the
    direction."""
    rows = plane.slip.shape[0]
    strike, dip = math.radians(plane.strike_deg), math.radians(plane.dip_deg)
    half_width = 0.5 * rows * plane.subfault_width_km * math.cos(dip)
    centre_e, centre_n = half_width * math.cos(strike), -half_width * math.sin(strike)
    km_per_deg = math.radians(6371.0)
    cos_lat = math.cos(math.radians(plane.latitude_deg))

    def at(east, north):
        return plane.latitude_deg + north / km_per_deg, plane.longitude_deg + east / (km_per_deg * cos_lat)

    stations = []
    for azimuth in azimuths_from_strike_deg:
        direction = strike + math.radians(azimuth)
        for rjb in rjb_km:
            lo, hi = 0.0, rjb + 200.0
            for _ in range(60):
                mid = 0.5 * (lo + hi)
                lat, lon = at(centre_e + mid * math.sin(direction), centre_n + mid * math.cos(direction))
                if segment_distances(plane, np.array([lat]), np.array([lon]))[1][0] < rjb:
                    lo = mid
                else:
                    hi = mid
            stations.append(
                {"name": f"A{azimuth:03.0f}R{rjb:03.0f}", "latitude_deg": lat, "longitude_deg": lon}
            )
    return stations


def crust_table(q_scale):
    rows = np.genfromtxt(HERE / "generic_crust.csv", delimiter=",", names=True)
    table = {name: [float(x) for x in rows[name]] for name in rows.dtype.names}
    table["quality_factor_s"] = [q * q_scale for q in table["quality_factor_s"]]
    table["quality_factor_p"] = [q * q_scale for q in table["quality_factor_p"]]
    return {"vs_moho_km_s": 4.4, **table}


def event_scenario(magnitude, mechanism, args, slip_seed):
    dip, rake = (90.0, 180.0) if mechanism == "SS" else (40.0, 90.0)
    top = 4.0 if magnitude < 6.0 else 1.0
    columns, rows = fault_size(magnitude, dip, top)
    segment = {
        "longitude_deg": -118.0,
        "latitude_deg": 34.0,
        "strike_deg": 30.0,
        "dip_deg": dip,
        "rake_deg": rake,
        "top_depth_km": top,
        "subfault_length_km": SUBFAULT_KM,
        "subfault_width_km": SUBFAULT_KM,
        "hypocentre_along_strike_km": 0.5 * columns * SUBFAULT_KM,
        "hypocentre_down_dip_km": 0.6 * rows * SUBFAULT_KM,
    }
    stations = station_positions(segment, (rows, columns))
    for station in stations:
        station.update(kappa_s=args.kappa, q_frequency_exponent=0.6)
    duration = 75.0 + columns * SUBFAULT_KM / 2.8
    data = {
        "name": f"Mw {magnitude} {mechanism}",
        "stations": stations,
        "record": {"duration_s": round(duration), "dt": 0.01, "pre_event_s": args.pre_event},
        "source": {
            "corner_frequency_constant": 1.0,
            "corner_frequency_alpha": args.alpha,
            "rupture_velocity_fraction": 0.8,
            "rupture_velocity_shallow": 0.7,
            "rupture_velocity_deep": 1.0,
            "rupture_velocity_sigma": 0.0,
        },
        "path": {"rayset": [1, 2], "path_duration_model": args.duration_model},
        "site": {"fmax_hz": 25.0, "vs30_m_s": 760.0},
        "rupture": {"magnitude": magnitude, "rupture_speed_km_s": 2.8},
        "segments": [
            {
                **segment,
                "along_strike_count": columns,
                "down_dip_count": rows,
                "slip": {"generate": "random", "seed": slip_seed},
                "rise_time_s": 1.0,
                "stress_drop_bars": args.stress * args.stress_scale(magnitude),
            }
        ],
        "velocity_model": crust_table(args.q_scale),
    }
    return parse_scenario(data, HERE / "standard_set.toml")


def stress_rule(text):
    """'none' or 'M0:FACTOR' pairs, e.g. '5.5:1.6,6.5:1,7.2:1' (log-linear in between)."""
    if text == "none":
        return lambda magnitude: 1.0
    points = sorted((float(m), float(f)) for m, f in (pair.split(":") for pair in text.split(",")))
    ms, fs = zip(*points)
    return lambda magnitude: float(np.exp(np.interp(magnitude, ms, np.log(fs))))


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--stress", type=float, default=250.0)
    parser.add_argument("--stress-rule", type=stress_rule, default=stress_rule("none"), dest="stress_scale")
    parser.add_argument("--kappa", type=float, default=0.035)
    parser.add_argument("--alpha", type=float, default=0.1)
    parser.add_argument("--q-scale", type=float, default=0.5)
    parser.add_argument("--duration-model", type=int, default=11)
    parser.add_argument("--pre-event", type=float, default=5.0)
    parser.add_argument("--seeds", type=int, default=1)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--out", type=pathlib.Path)
    args = parser.parse_args(argv)
    print(" ".join(sys.argv[1:]) or "(defaults)")
    labels, table, slopes, vertical = None, {}, {}, {}
    for magnitude, mechanism in EVENTS:
        residuals, rrup, ratios = [], [], []
        for seed in range(args.seeds):
            scenario = event_scenario(magnitude, mechanism, args, 2024 + seed)
            records = velmora.simulate(scenario, threads=args.threads)
            result = validate(records, scenario)
            select = (result.distances.rupture_km >= 5.0) & (result.distances.rupture_km <= 150.0)
            residuals.append(result.residual_ln["RotD50"]["mean"][select])
            rrup.append(result.distances.rupture_km[select])
            labels = result.labels
            pga = np.abs(records.acceleration).max(axis=-1)
            ratios.append(np.exp(np.mean(np.log(pga[2, select] / np.sqrt(pga[0, select] * pga[1, select])))))
            if args.out:
                args.out.mkdir(parents=True, exist_ok=True)
                np.savetxt(
                    args.out / f"M{magnitude}{mechanism}-{seed}.csv",
                    np.column_stack([result.distances.rupture_km, result.residual_ln["RotD50"]["mean"]]),
                    delimiter=",",
                    header="rrup_km," + ",".join(labels),
                    fmt="%.4f",
                )
        residual, distance = np.vstack(residuals), np.concatenate(rrup)
        table[f"{magnitude} {mechanism}"] = residual
        slopes[f"{magnitude} {mechanism}"] = np.polyfit(np.log(distance), residual[:, 0], 1)[0]
        vertical[f"{magnitude} {mechanism}"] = np.mean(ratios)
    shown = [
        k
        for k, label in enumerate(labels)
        if label in ("PGA", "0.01", "0.05", "0.1", "0.2", "0.3", "0.5", "1", "2", "3")
    ]
    print("B(T), ln | " + " | ".join(labels[k] for k in shown) + " | slope vs ln Rrup at PGA")
    for key, residual in table.items():
        bias = residual.mean(axis=0)
        print(f"{key} | " + " | ".join(f"{bias[k]:+.2f}" for k in shown) + f" | {slopes[key]:+.2f}")
    everything = np.vstack(list(table.values()))
    for name, keys in (
        ("SS", [k for k in table if k.endswith("SS")]),
        ("RS", [k for k in table if k.endswith("RS")]),
    ):
        bias = np.vstack([table[k] for k in keys]).mean(axis=0)
        print(f"all {name} | " + " | ".join(f"{bias[k]:+.2f}" for k in shown) + " |")
    bias = everything.mean(axis=0)
    print("all | " + " | ".join(f"{bias[k]:+.2f}" for k in shown) + " |")
    print(f"within-event SD at PGA: {np.mean([np.std(r[:, 0]) for r in table.values()]):.2f}")
    print(
        "vertical/horizontal PGA (geometric mean over stations): "
        + ", ".join(f"{key} {ratio:.2f}" for key, ratio in vertical.items())
    )


if __name__ == "__main__":
    main()
