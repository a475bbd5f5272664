// Motion of a point double couple in a horizontally layered half-space by frequency-wavenumber
// integration: the public interface of the kernel.
//
// Units: km, km/s, g/cm³, s; moments in dyn·cm, displacements in cm. Axes at the source: x north,
// y east, z down; azimuths clockwise from north, from the source to the station. A record is the
// displacement for a step in moment at time 0 (the source's origin time), east, north and up.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>

namespace korvex::fk {

struct Layer {
    double thickness_km;  // ignored for the last layer, the half-space
    double vp_km_s;
    double vs_km_s;
    double density_g_cm3;
    double qp;
    double qs;
};

struct DoubleCouple {
    double strike_deg;
    double dip_deg;
    double rake_deg;
    double moment_dyn_cm;
};

struct Station {
    double distance_km;
    double azimuth_deg;
};

// The geometry of one computation: source and receiver depths below the free surface (the
// receiver is usually at the surface; buried receivers serve the checks against whole-space
// solutions) and the stations' epicentral positions.
struct Geometry {
    double source_depth_km;
    double receiver_depth_km;
    std::vector<Station> stations;
};

struct RecordRequest {
    double dt_s;
    double duration_s;
    double fmax_hz;
};

// The parameters that govern accuracy. `choose_accuracy` sets them from the crust, the geometry
// and the record; the checks of convergence override single fields.
struct Accuracy {
    std::size_t n_time;  // samples of the transform window (≥ the record's)
    double window_s;     // n_time · dt: the period of the discrete Fourier transform
    double sigma_per_s;  // imaginary part of the frequency: ω − iσ
    double wavenumber_step_per_km;
    double wavenumber_max_per_km;
};

// Thrown for a request that cannot be computed as asked; the message names what to change.
struct RequestError : std::invalid_argument {
    using std::invalid_argument::invalid_argument;
};

void check_crust(const std::vector<Layer>& crust);
void check_geometry(const Geometry& geometry);

Accuracy choose_accuracy(const std::vector<Layer>& crust, const Geometry& geometry,
                         const RecordRequest& request);

// Displacement (cm), laid out [component][station][sample] with components east, north, up, for
// n_sample = round(duration_s / dt_s) samples from time 0.
std::vector<double> point_source_displacement(const std::vector<Layer>& crust,
                                              const Geometry& geometry, const DoubleCouple& source,
                                              const RecordRequest& request,
                                              const Accuracy& accuracy, unsigned threads = 1);

// The final static displacement (cm), laid out [component][station], east, north, up.
std::vector<double> point_source_static(const std::vector<Layer>& crust, const Geometry& geometry,
                                        const DoubleCouple& source);

std::size_t record_samples(const RecordRequest& request);

}  // namespace korvex::fk
