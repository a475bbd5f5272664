"""Maps of a scenario's ground motion over a grid of sites: the sites, their measures, the
ground-motion models' medians beside them, and the files that carry the maps (netCDF, Zarr,
GeoTIFF, GeoJSON contours, PNG and one self-contained interactive page)."""
