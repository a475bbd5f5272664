/*
 * Computes, stores and reads back tables of wavenumber sums for every pair of source depth and
 * distance, at each frequency of the record and at zero frequency. green_table runs nf + nz
 * independent tasks on the pool. Each of the first nf builds the stack at one frequency and sums
 * all depths over one shared grid and Bessel table. Each of the rest fills the elastic static part
 * of one depth, and every task writes only its own slices of the table. cached_green_table keys a
 * file by the serialised request, and table_displacement turns one depth's sums and a double
 * couple into records at chosen stations.
 */
#include "green_table.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <string>

#include "damped_transform.hpp"
#include "layer_basis.hpp"
#include "moment_tensor.hpp"
#include "task_pool.hpp"

namespace korvex::fk {

namespace {

constexpr double two_pi = 2.0 * std::numbers::pi;
// A table is refused above this size: a larger one is a request for smaller pieces.
constexpr std::size_t max_table_bytes = std::size_t{4} << 30;
// Raised whenever the layout or the meaning of the file changes.
constexpr char file_format[] = "velmora fk green table 1";

// The largest cut-off over all depths, which sets the end of the shared wavenumber grid; 0 for a
// request with no accuracies.
double largest_wavenumber(const GreenTableRequest& r) {
    double k = 0.0;
    for (const Accuracy& a : r.accuracy) k = std::max(k, a.wavenumber_max_per_km);
    return k;
}

// Fills the zero-frequency slice of one depth from an elastic stack split at that depth alone,
// summed on a quadrature grid of its own, with the real moduli of the source sublayer. It writes
// only the entries of `depth`, so static tasks for different depths can run together.
void static_part(const GreenTableRequest& r, std::size_t depth, GreenTable& t) {
    const double zs = r.depths_km[depth];
    const double dz = std::abs(zs - r.receiver_depth_km);
    double farthest = 0.0;
    for (double d : r.distances_km) farthest = std::max(farthest, d);
    // Eight Gauss nodes per panel no wider than half the decay length or a sixth of a Bessel
    // period at the farthest distance: the rule is exact to rounding there (the half-space check
    // agrees to 1e-14).
    const double panel = std::min(dz / 2.0, farthest > 0.0 ? 1.0 / farthest : dz);
    const WavenumberGrid grid = quadrature_grid(panel, static_decay / dz);
    const BesselTable bessel = bessel_table(grid, r.distances_km);
    const Stack stack = split_stack(r.crust, {zs}, r.receiver_depth_km, 0.0, true);
    const auto sums = green_sums(stack, grid, bessel, 0.0, {INFINITY});
    std::copy(sums.begin(), sums.end(), t.static_sums.begin() + depth * r.distances_km.size());
    t.static_mu[depth] = stack.layers[stack.source_indices[0]].mu.real();
    t.static_lambda[depth] = stack.layers[stack.source_indices[0]].lambda.real();
}

// FNV-1a over the bytes of the key: the file name; the key itself is stored and compared.
std::uint64_t fnv1a(const std::string& bytes) {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) h = (h ^ c) * 0x100000001b3ULL;
    return h;
}

void put(std::string& key, double v) { key.append(reinterpret_cast<const char*>(&v), sizeof v); }

// Serialises everything the table depends on in a fixed order. The counts go before the depths and
// the distances, so that depths {1, 2, 3} with distances {4} and depths {1, 2} with distances {3,
// 4} give different keys.
std::string request_key(const GreenTableRequest& r) {
    std::string key(file_format);
    for (const Layer& l : r.crust)
        for (double v : {l.thickness_km, l.vp_km_s, l.vs_km_s, l.density_g_cm3, l.qp, l.qs})
            put(key, v);
    put(key, r.receiver_depth_km);
    put(key, static_cast<double>(r.depths_km.size()));
    for (double v : r.depths_km) put(key, v);
    put(key, static_cast<double>(r.distances_km.size()));
    for (double v : r.distances_km) put(key, v);
    for (double v : {r.record.dt_s, r.record.duration_s, r.record.fmax_hz}) put(key, v);
    for (const Accuracy& a : r.accuracy)
        for (double v : {static_cast<double>(a.n_time), a.window_s, a.sigma_per_s,
                         a.wavenumber_step_per_km, a.wavenumber_max_per_km})
            put(key, v);
    return key;
}

template <typename T>
void write_values(std::ofstream& out, const std::vector<T>& v) {
    out.write(reinterpret_cast<const char*>(v.data()),
              static_cast<std::streamsize>(v.size() * sizeof(T)));
}

template <typename T>
bool read_values(std::ifstream& in, std::vector<T>& v) {
    in.read(reinterpret_cast<char*>(v.data()), static_cast<std::streamsize>(v.size() * sizeof(T)));
    return static_cast<bool>(in);
}

// Sizes every array for the request: mu and lambda are [depth][frequency], sums
// [depth][frequency][distance]. With n_frequency 0, as for a static table, only the static arrays
// get room.
GreenTable empty_table(const GreenTableRequest& r, std::size_t n_frequency) {
    GreenTable t{r, n_frequency, {}, {}, {}, {}, {}, {}};
    const std::size_t nz = r.depths_km.size(), nr = r.distances_km.size();
    t.mu.resize(nz * t.n_frequency);
    t.lambda.resize(nz * t.n_frequency);
    t.sums.resize(nz * t.n_frequency * nr);
    t.static_mu.resize(nz);
    t.static_lambda.resize(nz);
    t.static_sums.resize(nz * nr);
    return t;
}

// False on a missing file, a different key, a short read or bytes left over; `t` may then be
// partly overwritten, and the caller recomputes it.
bool load(const std::filesystem::path& path, const std::string& key, GreenTable& t) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string stored(key.size(), '\0');
    in.read(stored.data(), static_cast<std::streamsize>(stored.size()));
    // The full key is compared, not its hash, so two requests whose hashes give one file name read
    // as a miss rather than as the wrong table.
    if (!in || stored != key) return false;
    return read_values(in, t.mu) && read_values(in, t.lambda) && read_values(in, t.sums) &&
           read_values(in, t.static_mu) && read_values(in, t.static_lambda) &&
           read_values(in, t.static_sums) && in.peek() == std::ifstream::traits_type::eof();
}

// Writes under a name of its own beside the target and renames only after every array is written,
// so no reader finds a half-written file under the final name.
void save(const std::filesystem::path& path, const std::string& key, const GreenTable& t) {
    std::filesystem::create_directories(path.parent_path());
    // A name of its own for each writer (threads or processes sharing the directory).
    const auto aside = path.string() + ".part-" + std::to_string(std::random_device{}());
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out.write(key.data(), static_cast<std::streamsize>(key.size()));
        write_values(out, t.mu);
        write_values(out, t.lambda);
        write_values(out, t.sums);
        write_values(out, t.static_mu);
        write_values(out, t.static_lambda);
        write_values(out, t.static_sums);
        if (!out) throw std::runtime_error("cannot write the Green's function table " + aside);
    }
    std::filesystem::rename(aside, path);
}

}  // namespace

// One accuracy per depth, each chosen for a geometry with a station at every table distance, so
// each depth's accuracy covers the whole range of distances.
GreenTableRequest table_request(const std::vector<Layer>& crust, double receiver_depth_km,
                                const std::vector<double>& depths_km,
                                const std::vector<double>& distances_km,
                                const RecordRequest& record) {
    GreenTableRequest r{crust, receiver_depth_km, depths_km, distances_km, record, {}};
    Geometry g{0.0, receiver_depth_km, {}};
    for (double d : distances_km) g.stations.push_back({d, 0.0});
    for (double z : depths_km) {
        g.source_depth_km = z;
        r.accuracy.push_back(choose_accuracy(crust, g, record));
    }
    return r;
}

// Counts nz·(nf + 1)·nr GreenSums, the + 1 being the static slice, plus a Bessel table of four
// doubles per grid wavenumber and distance. Example: 10 depths, 1000 frequencies and 200 distances
// make 10·1001·200 = 2 002 000 GreenSums.
std::size_t green_table_bytes(const GreenTableRequest& r) {
    if (r.accuracy.empty()) return 0;
    const std::size_t nf = computed_frequencies(r.record, r.accuracy.front());
    const std::size_t nz = r.depths_km.size(), nr = r.distances_km.size();
    const double nk = largest_wavenumber(r) / r.accuracy.front().wavenumber_step_per_km;
    const double bessel = nk * static_cast<double>(nr) * sizeof(std::array<double, 4>);
    return nz * (nf + 1) * nr * sizeof(GreenSums) + static_cast<std::size_t>(bessel);
}

// Every task uses the first depth's window and σ for all depths, which is why n_time, σ and the
// wavenumber step must agree across depths.
GreenTable green_table(const GreenTableRequest& r, unsigned threads) {
    if (r.depths_km.empty() || r.accuracy.size() != r.depths_km.size())
        throw RequestError("a Green's function table needs one accuracy per source depth");
    for (const Accuracy& a : r.accuracy)
        if (a.n_time != r.accuracy.front().n_time ||
            a.sigma_per_s != r.accuracy.front().sigma_per_s ||
            a.wavenumber_step_per_km != r.accuracy.front().wavenumber_step_per_km)
            throw RequestError(
                "the depths of a Green's function table share one window, one σ "
                "and one wavenumber step");
    if (green_table_bytes(r) > max_table_bytes)
        throw RequestError("the Green's function table would take " +
                           std::to_string(green_table_bytes(r) >> 20) +
                           " MiB (at most 4096): fewer depths, distances or frequencies");
    GreenTable t = empty_table(r, computed_frequencies(r.record, r.accuracy.front()));
    const std::size_t nf = t.n_frequency, nr = r.distances_km.size();
    const Accuracy& first = r.accuracy.front();
    const WavenumberGrid widest =
        discrete_grid(first.wavenumber_step_per_km, largest_wavenumber(r));
    const BesselTable bessel = bessel_table(widest, r.distances_km);
    // One step for all depths: each depth sums a prefix of the widest grid, and one Bessel table
    // serves. A task is one frequency for every depth at once, as the layer recursions depend on
    // the layers only (the source solves are per depth), or the static part of one depth.
    std::vector<double> k_max;
    for (const Accuracy& a : r.accuracy) k_max.push_back(a.wavenumber_max_per_km);
    const std::size_t nz = r.depths_km.size();
    // Task indices 0…nf − 1 are frequencies, and nf…nf + nz − 1 are the static parts of depths
    // 0…nz − 1. Each task writes disjoint entries of `t`, so the captured reference needs no lock.
    const auto task = [&](std::size_t i) {
        if (i >= nf) return static_part(r, i - nf, t);
        // Bin i lies at 2πi/T for the window T; the imaginary part −σ passed below damps the
        // transform.
        const double omega_real = two_pi * static_cast<double>(i) / first.window_s;
        const Stack stack =
            split_stack(r.crust, r.depths_km, r.receiver_depth_km, omega_real, false);
        const auto sums =
            green_sums(stack, widest, bessel, cplx(omega_real, -first.sigma_per_s), k_max);
        for (std::size_t depth = 0; depth < nz; ++depth) {
            // green_sums returns [depth][distance]; each depth's nr values go to row depth·nf + i
            // of the [depth][frequency][distance] layout.
            std::copy_n(sums.begin() + static_cast<std::ptrdiff_t>(depth * nr), nr,
                        t.sums.begin() + static_cast<std::ptrdiff_t>((depth * nf + i) * nr));
            const Medium& at_source = stack.layers[stack.source_indices[depth]];
            t.mu[depth * nf + i] = at_source.mu;
            t.lambda[depth * nf + i] = at_source.lambda;
        }
    };
    run_tasks(nf + nz, threads, task);
    return t;
}

GreenTable static_green_table(const GreenTableRequest& r) {
    GreenTable t = empty_table(r, 0);
    for (std::size_t depth = 0; depth < r.depths_km.size(); ++depth) static_part(r, depth, t);
    return t;
}

// The file name is the key's 64-bit hash in 16 hex digits; `t` is sized before the load so that
// load reads arrays of the request's sizes.
GreenTable cached_green_table(const GreenTableRequest& r, unsigned threads,
                              const std::filesystem::path& directory) {
    const std::string key = request_key(r);
    char name[32];
    std::snprintf(name, sizeof name, "fk-%016llx.bin", static_cast<unsigned long long>(fnv1a(key)));
    const auto path = directory / name;
    GreenTable t = empty_table(r, computed_frequencies(r.record, r.accuracy.front()));
    if (load(path, key, t)) return t;
    t = green_table(r, threads);
    save(path, key, t);
    return t;
}

// For each station, rotates the double couple to the station's azimuth and combines it with the
// sums at the station's distance node and the source moduli of each frequency. The result is
// turned to east, north and up. Spectra are laid out [component][station][frequency] so that
// damped_inverse returns [component][station][sample], with the static offsets of table_static.
std::vector<double> table_displacement(const GreenTable& t, std::size_t depth,
                                       const std::vector<TableStation>& stations,
                                       const DoubleCouple& source) {
    const auto& r = t.request;
    const Accuracy& a = r.accuracy[depth];
    const std::size_t nf = t.n_frequency, nr = r.distances_km.size(), ns = stations.size();
    std::vector<cplx> spectra(3 * ns * nf);
    for (std::size_t s = 0; s < ns; ++s) {
        const StationTensor m = station_tensor(source, stations[s].azimuth_deg);
        for (std::size_t n = 0; n < nf; ++n) {
            const double omega_real = two_pi * static_cast<double>(n) / a.window_s;
            const cplx omega(omega_real, -a.sigma_per_s);
            // Dividing by iω integrates once in time under the e^{iωt} convention; the taper takes
            // the bin's frequency in hertz, ω_r/2π.
            const cplx step =
                band_taper(omega_real / two_pi, r.record.fmax_hz) / (cplx(0.0, 1.0) * omega);
            const auto& sums = t.sums[(depth * nf + n) * nr + stations[s].distance_index];
            const auto enu = east_north_up(
                station_displacement(sums, m, t.mu[depth * nf + n], t.lambda[depth * nf + n]),
                stations[s].azimuth_deg);
            for (std::size_t c = 0; c < 3; ++c) spectra[(c * ns + s) * nf + n] = enu[c] * step;
        }
    }
    return damped_inverse(spectra, nf, table_static(t, depth, stations, source), a, r.record.dt_s,
                          record_samples(r.record));
}

// The same per-station combination on the static sums and static moduli, keeping only the real
// part, one value per component and station.
std::vector<double> table_static(const GreenTable& t, std::size_t depth,
                                 const std::vector<TableStation>& stations,
                                 const DoubleCouple& source) {
    const std::size_t nr = t.request.distances_km.size(), ns = stations.size();
    std::vector<double> out(3 * ns);
    for (std::size_t s = 0; s < ns; ++s) {
        const auto& sums = t.static_sums[depth * nr + stations[s].distance_index];
        const auto enu = east_north_up(
            station_displacement(sums, station_tensor(source, stations[s].azimuth_deg),
                                 t.static_mu[depth], t.static_lambda[depth]),
            stations[s].azimuth_deg);
        for (std::size_t c = 0; c < 3; ++c) out[c * ns + s] = enu[c].real();
    }
    return out;
}

}  // namespace korvex::fk
