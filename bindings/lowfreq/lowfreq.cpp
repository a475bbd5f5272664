// _velmora_lf: motion of a point source or of a kinematic finite fault in a layered half-space,
// by the frequency-wavenumber kernel of korvex/src/fk. The package's velmora.run.point_source and
// velmora.run.low_frequency check the arguments and name them; this module converts and computes
// with the interpreter released.
#define PY_SSIZE_T_CLEAN
#include <Python.h>
#include <numpy/arrayobject.h>

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "finite_fault.hpp"
#include "point_source.hpp"

namespace {

using korvex::fk::Layer;

// Owns one strong reference.
class Ref {
  public:
    // Takes over a new reference as given; a null object is allowed and makes the Ref false.
    explicit Ref(PyObject* object = nullptr) : object_(object) {}
    Ref(Ref&& other) noexcept : object_(other.release()) {}
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { Py_XDECREF(object_); }
    PyObject* get() const { return object_; }
    // Hands the reference to the caller, leaving this Ref null so its destructor does nothing.
    PyObject* release() {
        PyObject* object = object_;
        object_ = nullptr;
        return object;
    }
    explicit operator bool() const { return object_ != nullptr; }

  private:
    PyObject* object_;
};

// A C-contiguous float64 copy (or view) of `object` with `ndim` dimensions, or null with
// ValueError naming `name`.
Ref float_array(PyObject* object, int ndim, const char* name) {
    // With min and max dimensions both ndim, only exactly that many dimensions is accepted;
    // NPY_ARRAY_IN_ARRAY yields an aligned C-contiguous array, copying only if needed.
    Ref array(PyArray_FROMANY(object, NPY_FLOAT64, ndim, ndim, NPY_ARRAY_IN_ARRAY));
    if (!array) {
        // Whatever the conversion raised is dropped so that the message names the parameter.
        PyErr_Clear();
        PyErr_Format(PyExc_ValueError, "%s must be a %d-dimensional array of numbers", name, ndim);
    }
    return array;
}

// Valid only while the Ref keeps the array alive; in a C-contiguous 2-D array, row i, column j is
// at i * columns + j.
const double* values(const Ref& array) {
    return static_cast<const double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get())));
}

npy_intp extent(const Ref& array, int axis) {
    return PyArray_DIM(reinterpret_cast<PyArrayObject*>(array.get()), axis);
}

// Everything the computation needs, copied out of Python objects so that compute can run with the
// interpreter released.
struct Request {
    std::vector<Layer> crust;
    korvex::fk::Geometry geometry;
    korvex::fk::DoubleCouple source;
    korvex::fk::RecordRequest record;
    bool static_only;
};

// The computation, with the interpreter's thread state detached; C++ failures become a message
// and the Python exception type to raise once the thread is attached again.
struct Outcome {
    std::vector<double> values;
    // A borrowed built-in exception type; null means the work succeeded.
    PyObject* error_type = nullptr;
    std::string message;
};

// Runs `work` (which fills out.values or the motion), turning C++ failures into the outcome.
template <typename Work>
void guarded(Outcome& out, const Work& work) {
    // bad_alloc is caught before std::exception, from which it derives, so that it maps to
    // MemoryError.
    try {
        work();
    } catch (const korvex::fk::RequestError& e) {
        out.error_type = PyExc_ValueError;
        out.message = e.what();
    } catch (const std::bad_alloc&) {
        out.error_type = PyExc_MemoryError;
        out.message = "not enough memory for the frequency-wavenumber computation";
    } catch (const std::exception& e) {
        out.error_type = PyExc_RuntimeError;
        out.message = e.what();
    }
}

// Runs with the interpreter detached, so it reads only the Request and writes only the Outcome.
Outcome compute(const Request& r) {
    Outcome out;
    guarded(out, [&] {
        if (r.static_only) {
            out.values = korvex::fk::point_source_static(r.crust, r.geometry, r.source);
        } else {
            const auto accuracy = korvex::fk::choose_accuracy(r.crust, r.geometry, r.record);
            // Every frequency is independent: one thread per core.
            const unsigned threads = std::max(1u, std::thread::hardware_concurrency());
            out.values = korvex::fk::point_source_displacement(r.crust, r.geometry, r.source,
                                                               r.record, accuracy, threads);
        }
    });
    return out;
}

bool read_crust(PyObject* object, std::vector<Layer>& crust) {
    const Ref table = float_array(object, 2, "crust");
    if (!table) return false;
    // A zero-row table is refused, so the crust always has at least one layer.
    if (extent(table, 1) != 6 || extent(table, 0) < 1) {
        PyErr_SetString(PyExc_ValueError,
                        "crust must have one row per layer and six columns: thickness_km, "
                        "vp_km_s, vsh_km_s, density_g_cm3, quality_factor_p, quality_factor_s");
        return false;
    }
    const double* v = values(table);
    // v steps six doubles per row; the columns map to Layer in the order the message lists them.
    for (npy_intp i = 0; i < extent(table, 0); ++i, v += 6)
        crust.push_back(Layer{v[0], v[1], v[2], v[3], v[4], v[5]});
    return true;
}

bool read_stations(PyObject* distances, PyObject* azimuths, korvex::fk::Geometry& geometry) {
    // Each Ref frees its array when read_stations returns, which is why the values are copied into
    // geometry rather than pointed to.
    const Ref d = float_array(distances, 1, "distance_km");
    if (!d) return false;
    const Ref a = float_array(azimuths, 1, "azimuth_deg");
    if (!a) return false;
    if (extent(d, 0) != extent(a, 0)) {
        PyErr_SetString(PyExc_ValueError, "distance_km and azimuth_deg must have the same length");
        return false;
    }
    for (npy_intp i = 0; i < extent(d, 0); ++i)
        geometry.stations.push_back({values(d)[i], values(a)[i]});
    return true;
}

// Shape (3, n_station, n_sample), or (3, n_station) when static. The same dims serve both, since a
// 2-D array reads only the first two.
PyObject* result_array(const Outcome& out, const Request& r) {
    const auto n_station = static_cast<npy_intp>(r.geometry.stations.size());
    const npy_intp n_sample = static_cast<npy_intp>(korvex::fk::record_samples(r.record));
    npy_intp dims[3] = {3, n_station, n_sample};
    Ref array(PyArray_SimpleNew(r.static_only ? 2 : 3, dims, NPY_FLOAT64));
    if (!array) return nullptr;
    // Copied flat in C order, so index (c * n_station + s) * n_sample + t lands at [c, s, t]; 2
    // stations and 100 samples take 600 values.
    std::copy(out.values.begin(), out.values.end(),
              static_cast<double*>(PyArray_DATA(reinterpret_cast<PyArrayObject*>(array.get()))));
    return array.release();
}

PyObject* point_source_displacement(PyObject*, PyObject* args) {
    PyObject *crust, *distances, *azimuths;
    // Value-initialised, so every field that the parse does not set starts at zero.
    Request r{};
    int static_only = 0;
    // p accepts any object and takes its truth value; the text after ':' names the function in
    // argument errors.
    if (!PyArg_ParseTuple(args, "OdOOddddddddp:point_source_displacement", &crust,
                          &r.geometry.source_depth_km, &distances, &azimuths, &r.source.strike_deg,
                          &r.source.dip_deg, &r.source.rake_deg, &r.source.moment_dyn_cm,
                          &r.record.dt_s, &r.record.duration_s, &r.record.fmax_hz,
                          &r.geometry.receiver_depth_km, &static_only))
        return nullptr;
    r.static_only = static_only != 0;
    // On either failure the reader has already set the exception.
    if (!read_crust(crust, r.crust) || !read_stations(distances, azimuths, r.geometry))
        return nullptr;
    // From here to the restore, no Python object or API may be used; all inputs are already in r.
    PyThreadState* thread = PyEval_SaveThread();
    const Outcome out = compute(r);
    PyEval_RestoreThread(thread);
    // The exception is set only after the thread state is back, since PyErr_SetString needs it.
    if (out.error_type) {
        PyErr_SetString(out.error_type, out.message.c_str());
        return nullptr;
    }
    return result_array(out, r);
}

// One segment from its tuple (top_east_km, top_north_km, top_depth_km, strike_deg, dip_deg,
// rake_deg, subfault_length_km, subfault_width_km, moment_dyn_cm, rise_time_s, rupture_time_s),
// the last three 2-D grids of one shape.
bool read_segment(PyObject* item, korvex::fk::FaultSegment& s) {
    PyObject *moment, *rise, *rupture;
    // The text after ';' replaces the whole error message when the item does not fit the format.
    if (!PyArg_ParseTuple(item, "ddddddddOOO;a segment is a tuple of eight numbers and three grids",
                          &s.top_east_km, &s.top_north_km, &s.top_depth_km, &s.strike_deg,
                          &s.dip_deg, &s.rake_deg, &s.subfault_length_km, &s.subfault_width_km,
                          &moment, &rise, &rupture))
        return false;
    const Ref grids[] = {float_array(moment, 2, "moment_dyn_cm"),
                         float_array(rise, 2, "rise_time_s"),
                         float_array(rupture, 2, "rupture_time_s")};
    for (const Ref& g : grids) {
        if (!g) return false;
        // Every grid is compared with the first; for the first this holds trivially.
        if (extent(g, 0) != extent(grids[0], 0) || extent(g, 1) != extent(grids[0], 1)) {
            PyErr_SetString(PyExc_ValueError, "a segment's grids must have one shape");
            return false;
        }
    }
    s.rows = static_cast<std::size_t>(extent(grids[0], 0));
    s.columns = static_cast<std::size_t>(extent(grids[0], 1));
    // A 4 × 10 grid gives n = 40 values per field, row-major: down dip by rows, along strike by
    // columns.
    const std::size_t n = s.rows * s.columns;
    s.moment_dyn_cm.assign(values(grids[0]), values(grids[0]) + n);
    s.rise_time_s.assign(values(grids[1]), values(grids[1]) + n);
    s.rupture_time_s.assign(values(grids[2]), values(grids[2]) + n);
    return true;
}

bool read_segments(PyObject* sequence, std::vector<korvex::fk::FaultSegment>& segments) {
    // PyTuple_Check and PyList_Check also accept subclasses of tuple and list.
    if (!PyTuple_Check(sequence) && !PyList_Check(sequence)) {
        PyErr_SetString(PyExc_ValueError, "segments must be a list or tuple of segment tuples");
        return false;
    }
    const Py_ssize_t n = PySequence_Size(sequence);
    for (Py_ssize_t i = 0; i < n; ++i) {
        const Ref item(PySequence_GetItem(sequence, i));
        if (!item) return false;
        // A fresh segment per item, so no grid values carry over from the previous one.
        korvex::fk::FaultSegment segment{};
        if (!read_segment(item.get(), segment)) return false;
        segments.push_back(std::move(segment));
    }
    return true;
}

bool read_points(PyObject* east, PyObject* north, std::vector<korvex::fk::SurfacePoint>& points) {
    const Ref e = float_array(east, 1, "station_east_km");
    if (!e) return false;
    const Ref n = float_array(north, 1, "station_north_km");
    if (!n) return false;
    if (extent(e, 0) != extent(n, 0)) {
        PyErr_SetString(PyExc_ValueError,
                        "station_east_km and station_north_km must have the same length");
        return false;
    }
    for (npy_intp i = 0; i < extent(e, 0); ++i) points.push_back({values(e)[i], values(n)[i]});
    return true;
}

// The capsule was made with a null name, so a null name fetches the pointer; deleting the vector
// frees the values.
void free_motion_values(PyObject* capsule) {
    delete static_cast<std::vector<double>*>(PyCapsule_GetPointer(capsule, nullptr));
}

// The values handed to the array without a copy (a copy of every record costs about as much as
// the sum that made it): a capsule that owns them is the array's base, freed with the array.
PyObject* motion_array(std::vector<double>&& v, npy_intp n_station, npy_intp n_sample) {
    // The vector moves to the heap with its buffer intact, so values->data() stays fixed for the
    // array's life.
    auto values = std::make_unique<std::vector<double>>(std::move(v));
    npy_intp dims[3] = {3, n_station, n_sample};
    // The new array does not own this memory; until the capsule exists, the unique_ptr does.
    Ref array(PyArray_SimpleNewFromData(3, dims, NPY_FLOAT64, values->data()));
    if (!array) return nullptr;
    PyObject* owner = PyCapsule_New(values.get(), nullptr, free_motion_values);
    // Declared after values, the array is destroyed first, so on this failure nothing else points
    // into the freed buffer.
    if (!owner) return nullptr;
    // The capsule now owns the vector; releasing the unique_ptr prevents a second delete.
    values.release();
    // Takes the reference to the owner, also when it fails.
    if (PyArray_SetBaseObject(reinterpret_cast<PyArrayObject*>(array.get()), owner) < 0)
        return nullptr;
    return array.release();
}

PyObject* finite_fault_motion(PyObject*, PyObject* args) {
    PyObject *crust, *segments, *east, *north;
    korvex::fk::FiniteFaultRequest r{};
    Py_ssize_t n_sample = 0;
    unsigned int threads = 1;
    const char* cache = "";
    if (!PyArg_ParseTuple(args, "OOOOdndddIs:finite_fault_motion", &crust, &segments, &east, &north,
                          &r.dt_s, &n_sample, &r.start_time_s, &r.fmax_hz, &r.table_reach_km,
                          &threads, &cache))
        return nullptr;
    // Checked while still signed, so a negative count cannot wrap when cast to size_t.
    if (n_sample < 1) {
        PyErr_SetString(PyExc_ValueError, "n_sample must be at least 1");
        return nullptr;
    }
    r.n_sample = static_cast<std::size_t>(n_sample);
    if (!read_crust(crust, r.crust) || !read_segments(segments, r.segments) ||
        !read_points(east, north, r.stations))
        return nullptr;
    // Copied into a C++ string so the worker, running detached, does not read the argument's
    // buffer. Per the docstring, empty means no table is kept.
    const std::string cache_directory(cache);
    korvex::fk::Motion motion;
    Outcome out;
    PyThreadState* thread = PyEval_SaveThread();
    // If the call throws, motion keeps its default value and only the outcome's error is used.
    guarded(out, [&] { motion = korvex::fk::finite_fault_motion(r, threads, cache_directory); });
    PyEval_RestoreThread(thread);
    if (out.error_type) {
        PyErr_SetString(out.error_type, out.message.c_str());
        return nullptr;
    }
    const auto ns = static_cast<npy_intp>(r.stations.size());
    // Each call takes its vector by move; if one fails, the Refs release any arrays already built.
    const Ref parts[] = {Ref(motion_array(std::move(motion.displacement), ns, n_sample)),
                         Ref(motion_array(std::move(motion.velocity), ns, n_sample)),
                         Ref(motion_array(std::move(motion.acceleration), ns, n_sample))};
    for (const Ref& part : parts)
        if (!part) return nullptr;
    // PyTuple_Pack takes its own references, so after the Refs drop theirs the tuple holds the
    // arrays alone.
    return PyTuple_Pack(3, parts[0].get(), parts[1].get(), parts[2].get());
}

// Each docstring begins with a signature line followed by "\n--\n\n", which the interpreter
// exposes as __text_signature__.
PyMethodDef module_methods[] = {
    {"point_source_displacement", point_source_displacement, METH_VARARGS,
     "point_source_displacement(crust, depth_km, distance_km, azimuth_deg, strike_deg, dip_deg, "
     "rake_deg, moment_dyn_cm, dt, duration_s, fmax_hz, receiver_depth_km, static, /)\n--\n\n"
     "Displacement (cm) of a step in moment of a point double couple in a layered half-space, "
     "shaped (3, n_station, n_time), east/north/up; with static, the final offset (3, "
     "n_station). crust is an (n_layer, 6) table. See velmora.point_source_displacement."},
    {"finite_fault_motion", finite_fault_motion, METH_VARARGS,
     "finite_fault_motion(crust, segments, station_east_km, station_north_km, dt, n_sample, "
     "start_time_s, fmax_hz, table_reach_km, threads, cache_dir, /)\n--\n\n"
     "Displacement (cm), velocity (cm/s) and acceleration (cm/s²) of a kinematic finite fault, "
     "each shaped (3, n_station, n_sample), east/north/up, the first sample at start_time_s after "
     "the origin time. Positions in km in one flat frame; each segment a tuple (top_east_km, "
     "top_north_km, top_depth_km, strike_deg, dip_deg, rake_deg, subfault_length_km, "
     "subfault_width_km, moment_dyn_cm, rise_time_s, rupture_time_s), the last three 2-D grids "
     "(down dip, along strike). An empty cache_dir keeps no table. See "
     "velmora.run.low_frequency."},
    {nullptr, nullptr, 0, nullptr},
};

// Must succeed before any PyArray_ call; it returns 0 on success and -1 with an exception set, as
// an exec slot expects.
int module_exec(PyObject*) { return PyArray_ImportNumPyAPI(); }

// Multi-phase initialisation: the exec slot runs after the module object is created. Py_mod_gil
// declares that the module does not need the GIL on free-threaded builds.
PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
#ifdef Py_mod_multiple_interpreters
    // NumPy, whose arrays it takes and returns, does not support sub-interpreters.
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
#endif
#ifdef Py_mod_gil
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
#endif
    {0, nullptr},
};

// m_size 0 gives the module no per-module state, so it needs no traverse, clear or free functions.
PyModuleDef module_definition{
    .m_base = PyModuleDef_HEAD_INIT,
    .m_name = "_velmora_lf",
    .m_doc =
        "Point-source and finite-fault motion in a layered half-space by frequency-wavenumber "
        "integration.",
    .m_size = 0,
    .m_methods = module_methods,
    .m_slots = module_slots,
    .m_traverse = nullptr,
    .m_clear = nullptr,
    .m_free = nullptr,
};

}  // namespace

// Returns the definition itself; the interpreter then creates the module and runs module_exec.
PyMODINIT_FUNC PyInit__velmora_lf() { return PyModuleDef_Init(&module_definition); }
