// The expected work of a station run: the transform length of every subfault-ray pair the run
// would synthesise, as for_each_traced_pair chooses them with the run's own walk over the pairs, so
// that the sum equals the run's Census::samples_computed for every station, those with pairs
// outside the record included. Arrivals are traced rather than taken at the record's first sample:
// the start sample shortens the transform of a pair near the record's end and drops pairs that miss
// the record, and the Green's functions cost a few tenths of a percent of a run. No transform is
// made.
#include <cstdint>

#include "sim.hpp"
#include "sim/segments.hpp"

namespace korvex::sim {

std::uint64_t Simulator::station_work(const input::Station& station) const {
    std::uint64_t samples = 0;
    for_each_traced_pair(*this, station, [&](const TracedPair& pair) {
        if (pair.np2) samples += *pair.np2;
    });
    return samples;
}

}  // namespace korvex::sim
