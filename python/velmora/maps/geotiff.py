"""One GeoTIFF per measure and kind of map: float32, one band, NaN where there is no value,
georeferenced in WGS 84 longitude and latitude (see `georeference`), tagged with the measure,
its unit and what the motions are."""

import numpy as np

from .georeference import EPSG, cell_transform

KINDS = {
    "simulated": ("", "RotD50 of the simulated horizontal motion"),
    "model_median": ("_models", "RotD50 predicted by the models"),
    "ratio": ("_ratio", "simulated over the models"),
}


def geotiff_name(measure, kind):
    """The file name of the map of `measure` of one of KINDS: pga.tif, pga_models.tif, pga_ratio.tif."""
    return f"{measure}{KINDS[kind][0]}.tif"


def write_geotiff(path, site_map, index, kind):
    """The map of measure `index` of one of KINDS, north row first."""
    import rasterio
    from affine import Affine

    values = getattr(site_map, kind)[index][::-1].astype(np.float32)
    profile = dict(
        driver="GTiff",
        width=values.shape[1],
        height=values.shape[0],
        count=1,
        dtype="float32",
        nodata=np.nan,
        crs=rasterio.crs.CRS.from_epsg(EPSG),
        transform=Affine(*cell_transform(site_map.grid)),
    )
    with rasterio.open(path, "w", **profile) as raster:
        raster.write(values, 1)
        raster.set_band_description(1, f"{site_map.titles[index]}: {KINDS[kind][1]}")
        raster.update_tags(
            measure=site_map.names[index],
            kind=kind,
            units="1" if kind == "ratio" else site_map.units,
            description=site_map.description,
        )
