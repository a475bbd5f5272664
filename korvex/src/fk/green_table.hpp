// A table of Green's functions: the wavenumber integrals of wavenumber_sum.hpp for a set of
// source depths and distances over the record's band, from which the motion of any double
// couple at those depths and distances, at any azimuth, follows by a few products and one
// inverse transform. Computed on threads (each depth and frequency is independent) and kept on
// disk under a name derived from everything that determines it.
#pragma once

#include <cstddef>
#include <filesystem>
#include <vector>

#include "point_source.hpp"
#include "wavenumber_sum.hpp"

namespace korvex::fk {

struct GreenTableRequest {
    std::vector<Layer> crust;
    double receiver_depth_km;
    std::vector<double> depths_km;
    std::vector<double> distances_km;
    RecordRequest record;
    std::vector<Accuracy> accuracy;  // per depth; all with one window and wavenumber step
};

struct GreenTable {
    GreenTableRequest request;
    std::size_t n_frequency;
    std::vector<cplx> mu, lambda;                  // source-layer moduli, [depth][frequency]
    std::vector<GreenSums> sums;                   // [depth][frequency][distance]
    std::vector<double> static_mu, static_lambda;  // [depth]
    std::vector<GreenSums> static_sums;            // [depth][distance]
};

// The request for a table with the accuracy `choose_accuracy` sets for each depth over all the
// distances (every check of the kernel applies).
GreenTableRequest table_request(const std::vector<Layer>& crust, double receiver_depth_km,
                                const std::vector<double>& depths_km,
                                const std::vector<double>& distances_km,
                                const RecordRequest& record);

// Bytes the table holds, and those of its largest temporary (the Bessel table), so that a caller
// can size a run: 13 complex values per depth, frequency and distance.
std::size_t green_table_bytes(const GreenTableRequest& request);

GreenTable green_table(const GreenTableRequest& request, unsigned threads);
// Only the static part (no accuracy needed): for table_static.
GreenTable static_green_table(const GreenTableRequest& request);

// The table from `directory` when one computed for the same request is there, else computed and
// written there (atomically: written aside, then renamed).
GreenTable cached_green_table(const GreenTableRequest& request, unsigned threads,
                              const std::filesystem::path& directory);

// Displacement for `source` at depth `depth_index`, one station per (distance index, azimuth):
// [component][station][sample], east, north, up.
struct TableStation {
    std::size_t distance_index;
    double azimuth_deg;
};
std::vector<double> table_displacement(const GreenTable& table, std::size_t depth_index,
                                       const std::vector<TableStation>& stations,
                                       const DoubleCouple& source);
std::vector<double> table_static(const GreenTable& table, std::size_t depth_index,
                                 const std::vector<TableStation>& stations,
                                 const DoubleCouple& source);

}  // namespace korvex::fk
