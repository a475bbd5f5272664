"""The extended validation set: the recommended values beyond the standard set.

Events of Mw 5.0-7.8, strike-slip (vertical, rake 180°), reverse (dip 40°, rake 90°) and
normal (dip 60°, rake −90°), buried and surface-rupturing, on faults sized by Wells &
Coppersmith (1994) per mechanism, on 2 km subfaults (those the stress rule was fitted with) (`size = { relation = ... }`) or given 0.5 and 2 times that
area, on sites of Vs30 300-1100 m/s (`[site] vs30_m_s` with `profile = "generic"`), with the
stress parameter of the `magnitude_area` rule. Stations at Joyner-Boore distances of 3-200 km
in five directions (off the end of the fault, 45°, 90°, 135° and 270° from strike), kept at
Rrup 5-200 km; two slip and station seeds per event. Run by `make validate-extended`, or:

    nice .venv/bin/python validation/extended_set.py [--seeds 2] [--out validation/results/extended]

It prints, per event, the bias B(T) = mean ln(sim/model) of RotD50 against the mean of the
ln medians of BSSA14, ASK14 and CY14, and the slope of the PGA residual against ln Rrup; then
the bias by Rrup bin over all events. The run is deterministic: the same table every time.
"""

import argparse
import dataclasses
import math
import pathlib

import numpy as np
from standard_set import crust_table, station_positions_at

import velmora
from velmora.scenario import fault_size
from velmora.scenario.loading import parse_scenario
from velmora.validation.comparison import validate

HERE = pathlib.Path(__file__).resolve().parent
RJB_KM = (3.0, 8.0, 15.0, 30.0, 60.0, 100.0, 140.0, 195.0)
AZIMUTHS_FROM_STRIKE_DEG = (0.0, 45.0, 90.0, 135.0, 270.0)
SUBFAULT_KM = 2.0
SEISMOGENIC_DEPTH_KM = 16.0
RRUP_KM = (5.0, 200.0)
SHOWN = ("PGA", "0.01", "0.05", "0.1", "0.2", "0.3", "0.5")
BINS_KM = ((5, 10), (10, 30), (30, 60), (60, 100), (100, 150), (150, 200.5))
MECHANISMS = {"SS": (90.0, 180.0), "RS": (40.0, 90.0), "NS": (60.0, -90.0)}
KAPPA_S = 0.025
# Faults at least this long are shown apart in the table by direction.
LONG_FAULT_KM = 100.0
Q_SCALE = 0.7


@dataclasses.dataclass(frozen=True)
class Event:
    magnitude: float
    mechanism: str
    top_depth_km: float = 3.0
    area_factor: float = 1.0
    vs30_m_s: float = 760.0

    @property
    def label(self):
        depth = "surface" if self.top_depth_km == 0 else f"top {self.top_depth_km:g} km"
        return (
            f"Mw {self.magnitude} {self.mechanism}, {depth}, {self.area_factor:g}×A, Vs30 {self.vs30_m_s:g}"
        )


EVENTS = (
    Event(5.0, "SS", 5.0),
    Event(5.0, "RS", 5.0, area_factor=2.0),
    Event(5.0, "NS", 5.0, vs30_m_s=360.0),
    Event(5.5, "SS", 4.0, area_factor=0.5),
    Event(5.5, "RS", 4.0, area_factor=2.0),
    Event(6.0, "NS", 3.0),
    Event(6.0, "SS", 0.0, vs30_m_s=1100.0),
    Event(6.5, "RS", 0.0),
    Event(6.5, "RS", 5.0),
    Event(6.5, "SS", 1.0, area_factor=0.5),
    Event(6.5, "SS", 1.0, area_factor=2.0, vs30_m_s=300.0),
    Event(6.9, "NS", 0.0),
    Event(7.0, "RS", 1.0, area_factor=0.5, vs30_m_s=560.0),
    Event(7.2, "SS", 1.0),
    Event(7.5, "RS", 1.0, area_factor=2.0),
    Event(7.7, "SS", 0.0),
    Event(7.8, "SS", 0.0, vs30_m_s=400.0),
)


def segment_grid(event, dip_deg, rake_deg):
    """Grid counts: the relation's own (None, the scenario sizes the fault) at 1×, else the
    relation's fault scaled in area, the width kept within the seismogenic layer."""
    if event.area_factor == 1.0:
        return None
    size = fault_size.fault_size(
        "wells_coppersmith_1994",
        event.magnitude,
        rake_deg,
        dip_deg,
        event.top_depth_km,
        SEISMOGENIC_DEPTH_KM,
        (SUBFAULT_KM, SUBFAULT_KM),
    )
    room_km = (SEISMOGENIC_DEPTH_KM - event.top_depth_km) / math.sin(math.radians(dip_deg))
    width = min(size.width_km * math.sqrt(event.area_factor), room_km)
    length = size.length_km * size.width_km * event.area_factor / width
    return max(1, round(width / SUBFAULT_KM)), max(1, round(length / SUBFAULT_KM))


def event_scenario(event, seed):
    dip, rake = MECHANISMS[event.mechanism]
    segment = {
        "longitude_deg": -118.0,
        "latitude_deg": 34.0,
        "strike_deg": 30.0,
        "dip_deg": dip,
        "rake_deg": rake,
        "top_depth_km": event.top_depth_km,
        "subfault_length_km": SUBFAULT_KM,
        "subfault_width_km": SUBFAULT_KM,
        "slip": {"generate": "random", "seed": seed},
        "rise_time_s": 1.0,
        "stress_drop_bars": {"rule": "magnitude_area"},
    }
    grid = segment_grid(event, dip, rake)
    if grid is None:
        segment["size"] = {"relation": "wells_coppersmith_1994", "seismogenic_depth_km": SEISMOGENIC_DEPTH_KM}
    else:
        segment.update(
            down_dip_count=grid[0],
            along_strike_count=grid[1],
            hypocentre_along_strike_km=0.5 * grid[1] * SUBFAULT_KM,
            hypocentre_down_dip_km=0.6 * grid[0] * SUBFAULT_KM,
        )
    data = {
        "name": event.label,
        "stations": [
            {
                "name": "probe",
                "latitude_deg": 34.0,
                "longitude_deg": -118.0,
                "kappa_s": KAPPA_S,
                "q_frequency_exponent": 0.6,
            }
        ],
        "record": {"duration_s": 100.0, "dt": 0.01},
        "source": {
            "corner_frequency_constant": 1.0,
            "corner_frequency_alpha": 0.1,
            "rupture_velocity_fraction": 0.8,
            "rupture_velocity_shallow": 0.7,
            "rupture_velocity_deep": 1.0,
            "rupture_velocity_sigma": 0.0,
        },
        "path": {"rayset": [1, 2], "path_duration_model": 11},
        "site": {"fmax_hz": 25.0, "vs30_m_s": event.vs30_m_s, "profile": "generic"},
        "rupture": {"magnitude": event.magnitude, "rupture_speed_km_s": 2.8},
        "segments": [segment],
        "velocity_model": crust_table(Q_SCALE),
    }
    probe = parse_scenario(data, HERE / "extended_set.toml")
    placed = probe.segments[0]
    stations = station_positions_at(placed, RJB_KM, AZIMUTHS_FROM_STRIKE_DEG)
    for station in stations:
        station.update(kappa_s=KAPPA_S, q_frequency_exponent=0.6)
    data["stations"] = stations
    length_km = placed.shape[1] * SUBFAULT_KM
    data["record"]["duration_s"] = round(80.0 + length_km / 2.8)
    return parse_scenario(data, HERE / "extended_set.toml")


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seeds", type=int, default=2)
    parser.add_argument("--threads", type=int, default=2)
    parser.add_argument("--out", type=pathlib.Path)
    args = parser.parse_args(argv)
    rows, everything, by_direction = [], [], []
    for event in EVENTS:
        residuals, distances, azimuths, scenario = [], [], [], None
        for seed in range(args.seeds):
            scenario = event_scenario(event, 2024 + seed)
            result = validate(velmora.simulate(scenario, threads=args.threads), scenario)
            rrup = result.distances.rupture_km
            keep = (rrup >= RRUP_KM[0]) & (rrup <= RRUP_KM[1])
            columns = [result.labels.index(label) for label in SHOWN]
            residuals.append(result.residual_ln["RotD50"]["mean"][keep][:, columns])
            distances.append(rrup[keep])
            azimuths.append([int(str(name)[1:4]) for name in result.station_name[keep]])
        residual, rrup = np.vstack(residuals), np.concatenate(distances)
        segment = scenario.segments[0]
        slope = np.polyfit(np.log(rrup), residual[:, 0], 1)[0]
        size = f"{segment.shape[1] * segment.subfault_length_km:g}×{segment.shape[0] * segment.subfault_width_km:g}"
        stress = float(segment.stress_drop_bars[0, 0])
        rows.append((event.label, size, stress, residual.mean(axis=0), slope))
        everything.append(np.column_stack([rrup, residual]))
        long_fault = segment.shape[1] * segment.subfault_length_km >= LONG_FAULT_KM
        by_direction.append(
            np.column_stack([np.concatenate(azimuths), np.full(len(rrup), long_fault), residual])
        )
        if args.out:
            args.out.mkdir(parents=True, exist_ok=True)
            np.savetxt(
                args.out / f"{event.magnitude}{event.mechanism}-{event.top_depth_km:g}-{event.area_factor:g}-"
                f"{event.vs30_m_s:g}.csv",
                everything[-1],
                delimiter=",",
                header="rrup_km," + ",".join(SHOWN),
                fmt="%.4f",
            )
    print("| Event | fault (km) | stress (bar) | " + " | ".join(SHOWN) + " | slope vs ln Rrup (PGA) |")
    print("|---|---|---|" + "---|" * (len(SHOWN) + 1))
    for label, size, stress, bias, slope in rows:
        print(
            f"| {label} | {size} | {stress:.0f} | "
            + " | ".join(f"{b:+.2f}" for b in bias)
            + f" | {slope:+.2f} |"
        )
    data = np.vstack(everything)
    worst = max(abs(b) for *_, bias, _ in rows for b in bias)
    print(
        f"\nlargest |bias| of any event: {worst:.2f}; slope vs ln Rrup at PGA, all events: "
        f"{np.polyfit(np.log(data[:, 0]), data[:, 1], 1)[0]:+.2f}\n"
    )
    print("| Rrup (km) | stations | " + " | ".join(SHOWN) + " |")
    print("|---|---|" + "---|" * len(SHOWN))
    for low, high in BINS_KM:
        rows_in = data[(data[:, 0] >= low) & (data[:, 0] < high)]
        print(
            f"| {low:g}–{high:.0f} | {len(rows_in)} | "
            + " | ".join(f"{x:+.2f}" for x in rows_in[:, 1:].mean(axis=0))
            + " |"
        )
    directions = np.vstack(by_direction)
    print("\n| Direction from strike | faults | stations | " + " | ".join(SHOWN) + " |")
    print("|---|---|---|" + "---|" * len(SHOWN))
    for azimuth in AZIMUTHS_FROM_STRIKE_DEG:
        for long_fault, which in (
            (0, f"shorter than {LONG_FAULT_KM:g} km"),
            (1, f"{LONG_FAULT_KM:g} km or longer"),
        ):
            rows_in = directions[(directions[:, 0] == azimuth) & (directions[:, 1] == long_fault)]
            if len(rows_in):
                bias = " | ".join(f"{x:+.2f}" for x in rows_in[:, 2:].mean(axis=0))
                print(f"| {azimuth:g}° | {which} | {len(rows_in)} | {bias} |")


if __name__ == "__main__":
    main()
