"""Every file of a map, written into one folder: map.nc, map.html, and per measure a GeoTIFF
of each kind, a GeoJSON of contours and a PNG; map.zarr when asked."""

from .contours import write_contours
from .dataset import write_netcdf, write_zarr
from .geotiff import KINDS, geotiff_name, write_geotiff
from .page import write_page
from .png import plot_measure


def write_map(folder, site_map, zarr=False):
    """Write the files of `site_map` into `folder`, yielding each path once it is complete."""
    path = folder / "map.nc"
    write_netcdf(path, site_map)
    yield path
    if zarr:
        path = folder / "map.zarr"
        write_zarr(path, site_map)
        yield path
    for name in ("geotiff", "contours", "png"):
        (folder / name).mkdir()
    for index, measure in enumerate(site_map.names):
        for kind in KINDS:
            path = folder / "geotiff" / geotiff_name(measure, kind)
            write_geotiff(path, site_map, index, kind)
            yield path
        path = folder / "contours" / f"{measure}.geojson"
        write_contours(path, site_map, index)
        yield path
        path = folder / "png" / f"{measure}.png"
        plot_measure(path, site_map, index)
        yield path
    path = folder / "map.html"
    write_page(path, site_map)
    yield path
