"""The station table: names, positions, site parameters and the seeds of their random draws."""

import dataclasses
import hashlib

import numpy as np


def seed_from_name(name):
    """The seed of a station that has none: the first 8 bytes of the BLAKE2b hash of its name.

    A seed that depends only on the name keeps every station's record the same whatever the
    order of the stations or the other stations in the run.
    """
    digest = hashlib.blake2b(name.encode("utf-8"), digest_size=8).digest()
    return int.from_bytes(digest, "little")


# The arrays of a station table in the files of a run (records.npz, measures.npz), each with the
# field of the table it holds.
STATION_ARRAYS = {
    "station_name": "name",
    "latitude_deg": "latitude_deg",
    "longitude_deg": "longitude_deg",
    "kappa_s": "kappa_s",
    "q_frequency_exponent": "q_frequency_exponent",
    "station_seed": "seed",
}


@dataclasses.dataclass(frozen=True, eq=False)
class StationTable:
    """One entry per station, in run order. Angles in degrees, kappa in seconds."""

    name: np.ndarray
    latitude_deg: np.ndarray
    longitude_deg: np.ndarray
    kappa_s: np.ndarray
    q_frequency_exponent: np.ndarray
    seed: np.ndarray

    @classmethod
    def build(cls, name, latitude_deg, longitude_deg, kappa_s, q_frequency_exponent, seed=None):
        """A table from sequences; a seed of None (or no seeds at all) is derived from the name."""
        name = [str(n) for n in name]
        seed = [None] * len(name) if seed is None else list(seed)
        seed = [seed_from_name(n) if s is None else int(s) for n, s in zip(name, seed, strict=True)]
        return cls(
            name=np.array(name, dtype=str),
            latitude_deg=np.asarray(latitude_deg, np.float32),
            longitude_deg=np.asarray(longitude_deg, np.float32),
            kappa_s=np.asarray(kappa_s, np.float32),
            q_frequency_exponent=np.asarray(q_frequency_exponent, np.float32),
            seed=np.array(seed, np.uint64),
        )

    def __len__(self):
        return len(self.name)

    def select(self, index):
        """The stations at `index` (a slice, an integer array or a boolean mask), in that order."""
        return StationTable(**{f.name: getattr(self, f.name)[index] for f in dataclasses.fields(self)})

    def read_only_copy(self):
        """A table of copies of its arrays that refuse changes: records keep the stations they
        were made for, whatever later happens to the scenario's table, and the reverse."""
        arrays = {f.name: getattr(self, f.name).copy() for f in dataclasses.fields(self)}
        for array in arrays.values():
            array.flags.writeable = False
        return StationTable(**arrays)

    def run_arguments(self):
        """The keyword arguments of `Simulator.run_stations`, contiguous as it requires."""
        return dict(
            latitude_deg=np.ascontiguousarray(self.latitude_deg, np.float32),
            longitude_deg=np.ascontiguousarray(self.longitude_deg, np.float32),
            station_seed=np.ascontiguousarray(self.seed, np.uint64),
            kappa_s=np.ascontiguousarray(self.kappa_s, np.float32),
            q_frequency_exponent=np.ascontiguousarray(self.q_frequency_exponent, np.float32),
        )
