// The classes of the _velmora module: each constructor's argument record and signature table,
// the checks that follow the conversions, the properties and methods, and the class table the
// module registers them from.

#include "classes.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "arrays.hpp"
#include "instances.hpp"
#include "korvex/config.hpp"
#include "korvex/input.hpp"
#include "korvex/input_velocity.hpp"
#include "korvex/message.hpp"
#include "korvex/sim.hpp"
#include "signatures.hpp"

namespace binding {
namespace {

namespace config = korvex::config;
namespace input = korvex::input;
namespace message = korvex::message;
namespace sim = korvex::sim;
namespace state = korvex::state;

using LayerList = std::vector<state::InputLayer>;

// --- FaultSegment ----------------------------------------------------------------------------

struct SegmentArguments {
    input::Segment geometry;                     // the ten scalars, each in the field it names
    ArrayColumns<input::Subfault, 2> subfaults;  // one grid per subfault field
};

// Makes a scalar parameter that is stored in the named field of the segment geometry held in
// SegmentArguments.
template <auto Field>
Parameter<SegmentArguments> geometry(const char* name) {
    return field<&SegmentArguments::geometry, Field>(name);
}

// Makes a two-dimensional array parameter whose elements fill the named field of each subfault
// row. All four grids share one ArrayColumns, so their shapes are recorded separately and compared
// after conversion.
template <auto Field>
Parameter<SegmentArguments> grid(const char* name) {
    return column<&SegmentArguments::subfaults, Field>(name);
}

// The ten geometry scalars come first, then the four grids in the order slip, rise, rupture,
// stress. fault_segment_new relies on that order when it reads shapes[0] to shapes[3] in its
// message.
const Signature<SegmentArguments> fault_segment_signature{
    "FaultSegment",
    "__new__",
    {},
    {
        geometry<&input::Segment::fault_lon_deg>("longitude_deg"),
        geometry<&input::Segment::fault_lat_deg>("latitude_deg"),
        geometry<&input::Segment::strike_deg>("strike_deg"),
        geometry<&input::Segment::dip_deg>("dip_deg"),
        geometry<&input::Segment::rake_deg>("rake_deg"),
        geometry<&input::Segment::top_depth_km>("top_depth_km"),
        geometry<&input::Segment::subfault_length_km>("subfault_length_km"),
        geometry<&input::Segment::subfault_width_km>("subfault_width_km"),
        geometry<&input::Segment::hypocentre_along_strike_km>("hypocentre_along_strike_km"),
        geometry<&input::Segment::hypocentre_down_dip_km>("hypocentre_down_dip_km"),
        grid<&input::Subfault::slip>("slip"),
        grid<&input::Subfault::rise_time_s>("rise_time_s"),
        grid<&input::Subfault::rupture_time_s>("rupture_time_s"),
        grid<&input::Subfault::stress_drop_bars>("stress_drop_bars"),
    },
};

// The checks run in a fixed order: grid shapes agree, then every stress drop is positive and
// finite, then the grid is non-empty. Only after all three does the core builder see the data.
PyObject* fault_segment_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        SegmentArguments given = call_arguments(fault_segment_signature, args, kwargs);
        const auto& shapes =
            given.subfaults.shapes;  // slip, rise_time_s, rupture_time_s, stress_drop_bars
        const auto shape_text = [](const std::array<std::size_t, 2>& shape) {
            return message::shape(shape[0], shape[1]);
        };
        // Each grid is compared with slip's. One mismatch, for example slip (10, 20) against
        // rise_time_s (10, 19), reports all four shapes at once.
        if (!std::ranges::all_of(shapes, [&](const auto& shape) { return shape == shapes[0]; })) {
            raise(PyExc_ValueError,
                  "slip " + shape_text(shapes[0]) + ", rise_time_s " + shape_text(shapes[1]) +
                      ", rupture_time_s " + shape_text(shapes[2]) + " and stress_drop_bars " +
                      shape_text(shapes[3]) +
                      " must have the same shape -- they describe the same subfaults");
        }
        for (const input::Subfault& subfault : given.subfaults.rows) {
            const float value = subfault.stress_drop_bars;
            // The test is written negated so that NaN, which fails every comparison, is refused
            // along with zero, negatives and infinities.
            if (!(value > 0.0f && std::isfinite(value))) {
                raise(PyExc_ValueError,
                      "stress_drop_bars must be positive and finite everywhere; got " +
                          message::decimal(value));
            }
        }
        // Shapes are (down_dip, along_strike): rows become down_dip_count and cols become
        // along_strike_count below. An empty grid passes the stress loop, which has no rows to
        // check, and is refused here.
        const auto [rows, cols] = shapes[0];
        if (rows == 0 || cols == 0)
            raise(PyExc_ValueError, "a segment needs at least one subfault; got an empty grid");

        const input::Segment& g = given.geometry;
        // The counts come from the grid shape rather than from any argument, and the subfault rows
        // are moved into the builder, so given.subfaults is not read afterwards.
        return wrap(input::SegmentBuilder{
            .fault_lon_deg = g.fault_lon_deg,
            .fault_lat_deg = g.fault_lat_deg,
            .along_strike_count = std::uint64_t{cols},
            .down_dip_count = std::uint64_t{rows},
            .subfault_length_km = g.subfault_length_km,
            .subfault_width_km = g.subfault_width_km,
            .strike_deg = g.strike_deg,
            .dip_deg = g.dip_deg,
            .rake_deg = g.rake_deg,
            .top_depth_km = g.top_depth_km,
            .hypocentre_along_strike_km = g.hypocentre_along_strike_km,
            .hypocentre_down_dip_km = g.hypocentre_down_dip_km,
            .subfaults = std::move(given.subfaults.rows),
        }
                        .build());
    });
}

// --- SlipModel -------------------------------------------------------------------------------

struct SlipModelArguments {
    // The segments are kept in the caller's order; slip_model_new refuses an empty list before the
    // model is made.
    std::vector<input::Segment> segments;
};

const Signature<SlipModelArguments> slip_model_signature{
    "SlipModel",
    "__new__",
    {field<&SlipModelArguments::segments>("segments")},
    {},
};

// StochModel::make receives the segments by move. The subfault_count that the property reports is
// read from the model it returns.
PyObject* slip_model_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        SlipModelArguments given = call_arguments(slip_model_signature, args, kwargs);
        if (given.segments.empty())
            raise(PyExc_ValueError, "a slip model needs at least one segment");
        return wrap(input::StochModel::make(std::move(given.segments)));
    });
}

// Reads the record held by this instance. If PyLong_FromUnsignedLongLong fails it returns null
// with an exception set, and the getter passes that on.
PyObject* slip_model_subfault_count(PyObject* self, void*) {
    return PyLong_FromUnsignedLongLong(record_of<input::StochModel>(self).subfault_count);
}

PyGetSetDef slip_model_properties[] = {
    {"subfault_count", slip_model_subfault_count, nullptr, "Total subfaults across all segments",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- VelocityModel1D -------------------------------------------------------------------------

struct VelocityModelArguments {
    // Six one-dimensional arrays, one per layer field, each filling that field across the layer
    // rows. The arrays may differ in length until velocity_model_new compares them.
    ArrayColumns<state::InputLayer, 1> layers;  // one array per layer field
    double vs_moho_km_s = 0;
};

template <auto Field>
Parameter<VelocityModelArguments> layer_property(const char* name) {
    return column<&VelocityModelArguments::layers, Field>(name);
}

const Signature<VelocityModelArguments> velocity_model_signature{
    "VelocityModel1D",
    "__new__",
    {},
    {
        layer_property<&state::InputLayer::thickness_km>("thickness_km"),
        layer_property<&state::InputLayer::vp_km_s>("vp_km_s"),
        layer_property<&state::InputLayer::vsh_km_s>("vsh_km_s"),
        layer_property<&state::InputLayer::density_g_cm3>("density_g_cm3"),
        layer_property<&state::InputLayer::attenuation_p>("quality_factor_p"),
        layer_property<&state::InputLayer::attenuation_s>("quality_factor_s"),
        field<&VelocityModelArguments::vs_moho_km_s>("vs_moho_km_s"),
    },
};

// Layout, then equal lengths, then the core build, in that order. A failure of the core build
// becomes a ValueError carrying the core's own text.
PyObject* velocity_model_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const VelocityModelArguments given = call_arguments(velocity_model_signature, args, kwargs);
        require_laid_out_in_place(given.layers);
        const std::vector<std::size_t> lengths = lengths_of(given.layers);
        // For example, lengths [3, 3, 2, 3, 3, 3] fail here, and the message lists all six in the
        // order of the tuple it names.
        if (!std::ranges::all_of(lengths,
                                 [&](std::size_t length) { return length == lengths[0]; })) {
            raise(PyExc_ValueError,
                  "every layer property must have one entry per layer. Got lengths " +
                      message::length_list(lengths) +
                      " for (thickness_km, vp_km_s, vsh_km_s, density_g_cm3, quality_factor_p, "
                      "quality_factor_s)");
        }
        // The result is tested with !, its reason read with error(), and the model taken with *.
        // The model is stored as a LayerList, which is the record layer_count reads.
        auto model = input::build_velocity_model(given.layers.rows, given.vs_moho_km_s);
        if (!model) raise(PyExc_ValueError, input::display(model.error()));
        return wrap(std::move(*model));
    });
}

PyObject* velocity_model_layer_count(PyObject* self, void*) {
    return PyLong_FromSize_t(record_of<LayerList>(self).size());
}

PyGetSetDef velocity_model_properties[] = {
    {"layer_count", velocity_model_layer_count, nullptr, "Layers remaining after Moho truncation.",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

// --- SourceParameters ------------------------------------------------------------------------

using config::RuptureVelocity;
using config::SourceParameters;

// The argument record is also the held record (see record_class), so the converted values are
// stored with no further check. The four rupture-velocity parameters reach into the nested
// RuptureVelocity member through a two-pointer field path.
const Signature<SourceParameters> source_parameters_signature{
    "SourceParameters",
    "__new__",
    {},
    {
        field<&SourceParameters::czero>("corner_frequency_constant"),
        field<&SourceParameters::calpha>("corner_frequency_alpha"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::frac>(
            "rupture_velocity_fraction"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::shallow>(
            "rupture_velocity_shallow"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::deep>("rupture_velocity_deep"),
        field<&SourceParameters::rupture_velocity, &RuptureVelocity::rv_sig1>(
            "rupture_velocity_sigma"),
    },
};

// --- PathParameters --------------------------------------------------------------------------

// The codes as given; both are checked before the record is made.
struct PathArguments {
    // Kept as raw int32 so that negative ray codes and unknown duration codes can be refused with
    // their own messages before any core type is made.
    std::vector<std::int32_t> rayset;
    std::int32_t path_duration_model = 0;
};

const Signature<PathArguments> path_parameters_signature{
    "PathParameters",
    "__new__",
    {},
    {field<&PathArguments::rayset>("rayset"),
     field<&PathArguments::path_duration_model>("path_duration_model")},
};

// from_deck yields nothing for a duration code it does not accept, and that becomes a ValueError
// quoting the code. The ray codes are checked only after this.
PyObject* path_parameters_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const PathArguments given = call_arguments(path_parameters_signature, args, kwargs);
        const auto model = config::from_deck(given.path_duration_model);
        if (!model) {
            raise(PyExc_ValueError, "path_duration_model " +
                                        std::to_string(given.path_duration_model) +
                                        " is not one of 0, 1, 2, 11, 12");
        }
        // The rayset is filled only with codes that pass the sign check; an empty rayset is
        // accepted here unchanged.
        config::PathParameters record{.rayset = {}, .path_duration = *model};
        record.rayset.reserve(given.rayset.size());
        for (const std::int32_t code : given.rayset) {
            // Negative codes have no ray path; refusing them here spares the caller a failure
            // in the middle of a station batch.
            if (code < 0) {
                raise(PyExc_ValueError,
                      "ray type " + std::to_string(code) +
                          " is negative; ray types are 0 for the straight ray and 1 or "
                          "more for layered rays");
            }
            // Codes 0 and above are carried into RayType unchanged.
            record.rayset.push_back(config::RayType{code});
        }
        return wrap(std::move(record));
    });
}

// --- SiteParameters --------------------------------------------------------------------------

const Signature<config::SiteParameters> site_parameters_signature{
    "SiteParameters",
    "__new__",
    {},
    {field<&config::SiteParameters::f_max_hz>("fmax_hz")},
};

// --- RecordParameters ------------------------------------------------------------------------

const Signature<config::RecordParameters> record_parameters_signature{
    "RecordParameters",
    "__new__",
    {},
    {field<&config::RecordParameters::duration_s>("duration_s"),
     field<&config::RecordParameters::dt_s>("dt")},
};

// --- HfConfig --------------------------------------------------------------------------------

// Each part is copied from its instance, the ray set element by element.
const Signature<config::HfConfig> hf_config_signature{
    "HfConfig",
    "__new__",
    {},
    {
        field<&config::HfConfig::source>("source"),
        field<&config::HfConfig::path>("path"),
        field<&config::HfConfig::site>("site"),
        field<&config::HfConfig::record>("record"),
    },
};

// --- Simulator -------------------------------------------------------------------------------

struct SimulatorArguments {
    config::HfConfig config;
    input::StochModel slip_model;
    LayerList velocity_model;
};

// All three parameters sit in the first list, unlike the other constructors, which put everything
// in the second.
const Signature<SimulatorArguments> simulator_signature{
    "Simulator",
    "__new__",
    {
        field<&SimulatorArguments::config>("config"),
        field<&SimulatorArguments::slip_model>("slip_model"),
        field<&SimulatorArguments::velocity_model>("velocity_model"),
    },
    {},
};

// Simulator::make does the station-independent work once per instance. Its failure is reported as
// a ValueError with the core's display text.
PyObject* simulator_new(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr, [&] {
        const SimulatorArguments given = call_arguments(simulator_signature, args, kwargs);
        auto simulator = sim::Simulator::make(given.config, given.slip_model, given.velocity_model);
        if (!simulator) raise(PyExc_ValueError, sim::display(simulator.error()));
        return wrap(std::move(*simulator));
    });
}

// --- Simulator.run_stations ------------------------------------------------------------------

// One station of a batch as given: the core's station record and the seed of its draws.
struct BatchStation {
    input::Station station;
    std::uint64_t seed = 0;
};

struct BatchArguments {
    // Five one-dimensional arrays, one per parameter below, each filling one field of each
    // BatchStation row.
    ArrayColumns<BatchStation, 1> stations;  // one array per station field
};

// Takes a path of member pointers: two for fields inside the core station record, one for the
// seed.
template <auto... Field>
Parameter<BatchArguments> station_property(const char* name) {
    return column<&BatchArguments::stations, Field...>(name);
}

const Signature<BatchArguments> run_stations_signature{
    "Simulator",
    "run_stations",
    {},
    {
        station_property<&BatchStation::station, &input::Station::latitude>("latitude_deg"),
        station_property<&BatchStation::station, &input::Station::longitude>("longitude_deg"),
        station_property<&BatchStation::seed>("station_seed"),
        station_property<&BatchStation::station, &input::Station::kappa_s>("kappa_s"),
        station_property<&BatchStation::station, &input::Station::q_exponent>(
            "q_frequency_exponent"),
    },
};

// The batch, run with the thread detached from the interpreter: touches no Python object.
Block run_batch(const sim::Simulator& simulator, std::span<const BatchStation> batch) {
    // samples is ndata(), the record length every station of the batch shares.
    const std::size_t stations = batch.size();
    const std::size_t samples = simulator.ndata();
    const auto shortage = [&] {
        return MemoryShortage("an output array of shape (3, " + std::to_string(stations) + ", " +
                              std::to_string(samples) +
                              ") of 32-bit floats is more memory than can be had");
    };
    // A record length NumPy cannot even describe (beyond the signed size of its dimensions) is
    // memory that cannot be had, whatever the number of stations.
    constexpr std::size_t largest = PTRDIFF_MAX / 3 / sizeof(float);
    // The guard divides rather than multiplies, so the product is never formed. With 10^6 samples
    // on a 64-bit build, largest is about 7.7e17, so more than about 7.7e11 stations are refused.
    // Zero samples skip the division.
    if (samples > largest || (samples != 0 && stations > largest / samples)) throw shortage();
    // calloc checks its own size product and hands out zeroed pages lazily; one element at least,
    // so that an empty result still owns a block.
    Block values(static_cast<float*>(
        std::calloc(std::max<std::size_t>(3 * stations * samples, 1), sizeof(float))));
    // A failed calloc raises the same shortage message as a size that fails the check above.
    if (!values) throw shortage();
    for (std::size_t i = 0; i < stations; ++i) {
        // Copied so that a name can be set. The name numbers the station by its position in the
        // batch and appears in the memory message below.
        input::Station station = batch[i].station;
        station.name = "station-" + std::to_string(i);
        // Only an allocation failure inside the core is turned into MemoryShortage naming the
        // station; any other exception passes through unchanged.
        const sim::Simulation result = [&] {
            try {
                return simulator.run_station(station, batch[i].seed);
            } catch (const std::bad_alloc&) {
                throw MemoryShortage("not enough memory to simulate " + station.name +
                                     " of the batch");
            }
        }();
        // Component c of station i starts at (c * stations + i) * samples, matching output_array's
        // strides. With 2 stations and 1000 samples, component 1 of station 0 starts at element
        // 2000.
        for (const sim::Component c : sim::kComponents) {
            const auto row = result.acc.row(c);
            std::copy(row.begin(), row.end(),
                      values.get() + (static_cast<std::size_t>(c) * stations + i) * samples);
        }
    }
    return values;
}

// Uses the vectorcall form: args holds the positional values and then the keyword values, and
// kwnames names the keyword ones.
PyObject* simulator_run_stations(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        // Copies of the station arrays: the batch reads nothing of the caller's while it runs
        // detached, when other threads may change those arrays.
        const BatchArguments given =
            fastcall_arguments(run_stations_signature, args, nargsf, kwnames);
        // Both checks run while the thread is still attached, so their errors surface as Python
        // exceptions before any station is simulated.
        require_laid_out_in_place(given.stations);
        require_one_entry_per_station(run_stations_signature, given.stations);

        // The caller holds `self` for the whole call. Nothing owned across the re-attachment is a
        // Python object, so a thread that the interpreter's exit ends there (by unwinding it)
        // releases no reference without being attached.
        const sim::Simulator& simulator = record_of<sim::Simulator>(self);
        // detached runs the batch with the thread released from the interpreter. The block is
        // handed to NumPy only after the thread is attached again.
        Block values = detached([&] { return run_batch(simulator, given.stations.rows); });
        return output_array(std::move(values), given.stations.rows.size(), simulator.ndata());
    });
}

// --- Simulator._station_work -----------------------------------------------------------------
// Private: the class's public members are fixed by the module's interface, and this estimate
// serves velmora's own sharing of stations between threads.

struct WorkArguments {
    // Only latitude and longitude are filled; every other field of each Station keeps its default
    // value.
    ArrayColumns<input::Station, 1> stations;  // only the position of each station
};

const Signature<WorkArguments> station_work_signature{
    "Simulator",
    "_station_work",
    {},
    {
        column<&WorkArguments::stations, &input::Station::latitude>("latitude_deg"),
        column<&WorkArguments::stations, &input::Station::longitude>("longitude_deg"),
    },
};

// Run with the thread detached from the interpreter: touches no Python object.
std::vector<double> station_works(const sim::Simulator& simulator,
                                  std::span<const input::Station> stations) {
    std::vector<double> works;
    works.reserve(stations.size());
    for (const input::Station& station : stations) {
        // Each station's estimate comes from the core and is widened to double so the result can
        // be returned as a float64 array.
        works.push_back(static_cast<double>(simulator.station_work(station)));
    }
    return works;
}

PyObject* simulator_station_work(PyObject* self, PyObject* const* args, Py_ssize_t nargsf,
                                 PyObject* kwnames) {
    return guarded<PyObject*>(nullptr, [&] {
        // Copies of the position arrays, as for run_stations: nothing of the caller's is read
        // while detached.
        const WorkArguments given =
            fastcall_arguments(station_work_signature, args, nargsf, kwnames);
        require_laid_out_in_place(given.stations);
        require_one_entry_per_station(station_work_signature, given.stations);
        const sim::Simulator& simulator = record_of<sim::Simulator>(self);
        const std::vector<double> works =
            detached([&] { return station_works(simulator, given.stations.rows); });
        // The values are copied into a new array, so the local vector can be freed when the call
        // returns.
        return float64_array(works);
    });
}

// The docstrings are function-local statics because the method table keeps their c_str() pointers;
// both are built on the first call and live for the rest of the process.
PyMethodDef* simulator_methods() {
    static const std::string run_stations_doc = documented(
        run_stations_signature,
        "Simulate a batch of stations.\n\n"
        "Returns acceleration in cm/s^2, shaped `(3, n_station, n_time)` with components\n"
        "ordered 090/000/vertical.");
    static const std::string station_work_doc = documented(
        station_work_signature,
        "The expected work of simulating each station, for sharing stations out between "
        "threads.\n\n"
        "Returns float64, one entry per station: the samples that the station's subfault-ray "
        "pairs\n"
        "transform in `run_stations`, which its run time follows. Only the position matters; it\n"
        "costs under 1 % of a run on the reference scenario.");
    // The cast through void (*)() turns the fastcall signature into a PyCFunction. METH_FASTCALL |
    // METH_KEYWORDS tells the interpreter the real signature, and the null entry ends the table.
    static PyMethodDef methods[] = {
        {"run_stations",
         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(simulator_run_stations)),
         METH_FASTCALL | METH_KEYWORDS, run_stations_doc.c_str()},
        {"_station_work",
         reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(simulator_station_work)),
         METH_FASTCALL | METH_KEYWORDS, station_work_doc.c_str()},
        {nullptr, nullptr, 0, nullptr},
    };
    return methods;
}

// ---------------------------------------------------------------------------------------------
// Class table

// A class holding records of this type, documented with its constructor's signature.
template <typename Record, typename Into>
ClassDefinition holder_class(const Signature<Into>& constructor, std::string_view docstring,
                             newfunc construct, PyGetSetDef* properties = nullptr,
                             PyMethodDef* methods = nullptr) {
    // The class name is the signature's owner and the doc carries the signature. dealloc<Record>
    // destroys the held record, and the instance size is that of Holder<Record>.
    return {
        .name = constructor.owner,
        .doc = documented(constructor, docstring),
        .type = &holder_type<Record>,
        .construct = construct,
        .destroy = dealloc<Record>,
        .basic_size = sizeof(Holder<Record>),
        .properties = properties,
        .methods = methods,
    };
}

// The constructor of a class whose record is its arguments as converted, with nothing to check.
template <const auto& constructor>
PyObject* new_from_arguments(PyTypeObject*, PyObject* args, PyObject* kwargs) {
    return guarded<PyObject*>(nullptr,
                              [&] { return wrap(call_arguments(constructor, args, kwargs)); });
}

// A class whose record is its constructor's arguments as converted.
template <const auto& constructor>
ClassDefinition record_class(std::string_view docstring) {
    using Record = typename std::remove_cvref_t<decltype(constructor)>::Arguments;
    // Record is the signature's Arguments type, so for SourceParameters, SiteParameters,
    // RecordParameters and HfConfig the held record is exactly the converted arguments.
    return holder_class<Record>(constructor, docstring, new_from_arguments<constructor>);
}

}  // namespace

// Built once on the first call, which also builds the Simulator's method table. Because the array
// is static, the returned span and each docstring stay valid for the rest of the process.
std::span<const ClassDefinition> class_table() {
    static const ClassDefinition definitions[] = {
        holder_class<input::Segment>(fault_segment_signature,
                                     "One fault segment: geometry plus the four subfault grids.\n\n"
                                     "Grids are `(down_dip, along_strike)` for "
                                     "`slip`/`rise`/`trup`/`stress_drop_bars` and the\n"
                                     "row order the `.stoch` format itself uses.",
                                     fault_segment_new),
        holder_class<input::StochModel>(slip_model_signature,
                                        "A whole slip model: one or more [`PyFaultSegment`].",
                                        slip_model_new, slip_model_properties),
        holder_class<LayerList>(velocity_model_signature,
                                "The 1-D velocity model, already truncated at the Moho.",
                                velocity_model_new, velocity_model_properties),
        record_class<source_parameters_signature>(
            "The earthquake source: how strong the high-frequency radiation is, and how fast the\n"
            "rupture travels."),
        holder_class<config::PathParameters>(path_parameters_signature,
                                             "The path from source to site shared by every "
                                             "station: which rays, and how duration grows\n"
                                             "with distance.",
                                             path_parameters_new),
        record_class<site_parameters_signature>(
            "The near-surface parameters shared by every station.\n\n"
            "Quarter-wavelength site amplification is always applied and is not a field here."),
        record_class<record_parameters_signature>("The shape of the record to produce."),
        record_class<hf_config_signature>(
            "Everything needed to simulate, with nothing about where the inputs came from."),
        holder_class<sim::Simulator>(
            simulator_signature,
            "A configured simulation, ready to run stations against.\n\n"
            "Built once per source; the station-independent work \u2014 the air layer, the "
            "slip-model\n"
            "normalisation, the moment scaling \u2014 happens here rather than per station.\n\n"
            "# Threads, not processes\n\n"
            "`run_stations` releases the GIL and only reads the simulator, so one instance can be\n"
            "shared across a **dask thread pool**. The class is deliberately not picklable:\n"
            "`dask.distributed` would have to send it between processes, and a silent\n"
            "re-normalisation on the far side would be a worse failure than a loud one here.",
            simulator_new, nullptr, simulator_methods()),
    };
    return definitions;
}

}  // namespace binding
