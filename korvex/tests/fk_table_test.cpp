// The table of Green's functions: threads, the copy on disk, and agreement with the direct
// computation of one point source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "green_table.hpp"
#include "point_source.hpp"

namespace {

using korvex::fk::DoubleCouple;
using korvex::fk::GreenTable;
using korvex::fk::Layer;
using korvex::fk::RecordRequest;
using korvex::fk::TableStation;

const std::vector<Layer> crust{{2.0, 4.0, 2.3, 2.4, 200.0, 100.0},
                               {20.0, 6.0, 3.5, 2.7, 600.0, 300.0},
                               {0.0, 8.0, 4.5, 3.3, 1000.0, 500.0}};
const RecordRequest record{0.25, 20.0, 0.5};
const DoubleCouple thrust{120.0, 40.0, 90.0, 1e23};
// Each entry's first number picks one of the two table distances from request() (0 for 12 km, 1
// for 30 km). Its second matches the second value of the station at that distance in the direct
// geometry of the depth test.
const std::vector<TableStation> stations{{0, 15.0}, {1, 200.0}, {1, 300.0}};

// Builds a fresh request for two source depths, 5 and 9 km, and two distances, 12 and 30 km, on
// the crust and record above. A test can then alter its own copy, as the band test does.
korvex::fk::GreenTableRequest request() {
    return korvex::fk::table_request(crust, 0.0, {5.0, 9.0}, {12.0, 30.0}, record);
}

// The random suffix keeps separate runs from sharing a cache directory. The destructor removes
// everything the cache wrote, even when an ASSERT returns from the test early.
struct TemporaryDirectory {
    std::filesystem::path path = std::filesystem::temp_directory_path() /
                                 ("velmora-fk-" + std::to_string(std::random_device{}()));
    ~TemporaryDirectory() { std::filesystem::remove_all(path); }
};

// EXPECT_EQ on whole vectors, so the threaded table must match the serial one exactly, not merely
// within a tolerance.
TEST(FkTable, two_threads_give_the_serial_table) {
    const GreenTable serial = korvex::fk::green_table(request(), 1);
    const GreenTable threaded = korvex::fk::green_table(request(), 2);
    EXPECT_EQ(serial.sums, threaded.sums);
    EXPECT_EQ(serial.static_sums, threaded.static_sums);
}

TEST(FkTable, gives_the_direct_computation_at_each_depth) {
    const GreenTable t = korvex::fk::green_table(request(), 2);
    for (std::size_t depth = 0; depth < 2; ++depth) {
        const korvex::fk::Geometry g{
            t.request.depths_km[depth], 0.0, {{12.0, 15.0}, {30.0, 200.0}, {30.0, 300.0}}};
        // Uses the accuracy the table stored for this depth, so both paths sample the same
        // wavenumber grid and the remaining difference is held to 1e-12 of the peak.
        const auto direct = korvex::fk::point_source_displacement(crust, g, thrust, record,
                                                                  t.request.accuracy[depth]);
        // Not to the bit: the table's layer stack is split at both depths.
        const auto from_table = korvex::fk::table_displacement(t, depth, stations, thrust);
        double peak = 0.0, worst = 0.0;
        for (std::size_t i = 0; i < direct.size(); ++i) {
            peak = std::max(peak, std::abs(direct[i]));
            worst = std::max(worst, std::abs(direct[i] - from_table[i]));
        }
        EXPECT_LT(worst, 1e-12 * peak) << depth;
    }
}

TEST(FkTable, is_reused_from_disk_and_recomputed_when_the_file_is_damaged) {
    TemporaryDirectory dir;
    const GreenTable first = korvex::fk::cached_green_table(request(), 2, dir.path);
    ASSERT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    const auto file = std::filesystem::directory_iterator(dir.path)->path();
    const GreenTable again = korvex::fk::cached_green_table(request(), 2, dir.path);
    EXPECT_EQ(first.sums, again.sums);
    // Another band is another table, in a file of its own.
    auto narrower = request();
    narrower.record.fmax_hz = 0.4;
    // The returned table is discarded; only the second file it leaves behind is checked.
    korvex::fk::cached_green_table(narrower, 2, dir.path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2);
    // A file cut short is not trusted.
    std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
    const GreenTable recomputed = korvex::fk::cached_green_table(request(), 2, dir.path);
    EXPECT_EQ(first.sums, recomputed.sums);
}

}  // namespace
