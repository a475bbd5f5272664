"""Records as ObsPy objects: a Stream of one Trace per station and component, and the
Inventory (StationXML) of their stations and channels with coordinates and units."""

import numpy as np
from obspy import Stream, Trace, UTCDateTime
from obspy.core import AttribDict
from obspy.core.inventory import (
    Channel,
    CoefficientsTypeResponseStage,
    Comment,
    Equipment,
    InstrumentSensitivity,
    Inventory,
    Network,
    Response,
    Site,
    Station,
)
from obspy.geodetics import gps2dist_azimuth, locations2degrees
from obspy.io.sac.util import utcdatetime_to_sac_nztimes

from .labels import (
    ORIENTATIONS,
    UNITS,
    first_sample_s,
)
from .provenance import package_version

# StationXML's name of the unit of the samples.
STATIONXML_UNITS = "CM/S**2"
LOCATION = ""


def _response(sampling_rate_hz):
    """A gain of 1: one count per cm/s², so that ObsPy's response removal knows the unit."""
    return Response(
        instrument_sensitivity=InstrumentSensitivity(
            value=1.0,
            frequency=1.0,
            input_units=STATIONXML_UNITS,
            output_units="COUNTS",
            input_units_description="centimetres per second squared",
            output_units_description="one count per cm/s**2",
        ),
        response_stages=[
            CoefficientsTypeResponseStage(
                stage_sequence_number=1,
                stage_gain=1.0,
                stage_gain_frequency=1.0,
                input_units=STATIONXML_UNITS,
                output_units="COUNTS",
                cf_transfer_function_type="DIGITAL",
                numerator=[1.0],
                denominator=[],
                decimation_input_sample_rate=sampling_rate_hz,
                decimation_factor=1,
                decimation_offset=0,
                decimation_delay=0.0,
                decimation_correction=0.0,
            )
        ],
    )


def _first_sample_time(records):
    return UTCDateTime(records.facts.scenario.origin_time) + first_sample_s(records)


def to_inventory(records):
    """The stations of `records` as an `obspy.Inventory`: one network, a station per record
    (its full name as the site name) and a channel per component, with coordinates and a
    response that says the samples are cm/s²; the network's comment is the records' description.
    Stations and channels start at the records' first sample."""
    facts = records.facts
    scenario = facts.scenario
    rate_hz = 1.0 / facts.interval_s
    # ObsPy prints a channel only with a start date, and reads coordinates by time.
    start = _first_sample_time(records)
    station_list = []
    for code, name, (latitude, longitude) in zip(
        facts.station_codes, records.stations.name, facts.station_positions_deg
    ):
        station_list.append(
            Station(
                code,
                latitude,
                longitude,
                0.0,
                start_date=start,
                site=Site(name=str(name)),
                channels=[
                    Channel(
                        channel,
                        LOCATION,
                        latitude,
                        longitude,
                        0.0,
                        0.0,
                        azimuth=ORIENTATIONS[component][1],
                        dip=ORIENTATIONS[component][2],
                        sample_rate=rate_hz,
                        start_date=start,
                        response=_response(rate_hz),
                        sensor=Equipment(type="synthetic accelerometer"),
                    )
                    for channel, component in zip(facts.channel_codes, records.components)
                ],
            )
        )
    network = Network(
        scenario.network,
        stations=station_list,
        description=f"velmora synthetic records of scenario {scenario.name}",
        comments=[Comment(records.description)],
    )
    return Inventory([network], source=f"velmora {package_version()}")


def to_stream(records):
    """`records` as an `obspy.Stream`: for each station its three components, east, north and
    up, as float32 traces in cm/s² at the scenario's sampling interval that start at the origin
    time plus the records' time 0. Each trace carries its station's coordinates
    (`stats.coordinates`) and the unit of its samples (`stats.units`); `to_inventory` gives
    the response ObsPy's response removal reads."""
    facts = records.facts
    start = _first_sample_time(records)
    traces = []
    for i, (code, (latitude, longitude)) in enumerate(zip(facts.station_codes, facts.station_positions_deg)):
        coordinates = AttribDict(latitude=latitude, longitude=longitude, elevation=0.0, local_depth=0.0)
        for c, channel in enumerate(facts.channel_codes):
            traces.append(
                Trace(
                    data=np.array(records.acceleration[c, i], np.float32),
                    header=dict(
                        network=facts.scenario.network,
                        station=code,
                        location=LOCATION,
                        channel=channel,
                        delta=facts.interval_s,
                        starttime=start,
                        coordinates=coordinates,
                        units=UNITS,
                    ),
                )
            )
    return Stream(traces)


def sac_headers(records):
    """For each station, the SAC headers of its traces: station and event coordinates, event
    depth (m), distance (km), azimuth and back azimuth (degrees) on the WGS84 ellipsoid, and
    the origin as the reference time."""
    facts = records.facts
    scenario, centre = facts.scenario, facts.hypocentre
    origin = UTCDateTime(scenario.origin_time)
    reference, microseconds = utcdatetime_to_sac_nztimes(origin)
    common = dict(
        reference,
        iztype=11,
        o=microseconds * 1e-6,
        evla=centre.latitude_deg,
        evlo=centre.longitude_deg,
        evdp=centre.depth_km * 1000.0,
        mag=facts.moment_magnitude,
        kevnm=scenario.name[:16],
        kuser0=UNITS,
        lcalda=False,
    )
    headers = []
    for latitude, longitude in facts.station_positions_deg:
        distance_m, azimuth, back_azimuth = gps2dist_azimuth(
            centre.latitude_deg, centre.longitude_deg, latitude, longitude
        )
        headers.append(
            dict(
                common,
                stla=latitude,
                stlo=longitude,
                stel=0.0,
                dist=distance_m / 1000.0,
                az=azimuth,
                baz=back_azimuth,
                gcarc=locations2degrees(centre.latitude_deg, centre.longitude_deg, latitude, longitude),
            )
        )
    return headers
