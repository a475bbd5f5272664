"""Where a map's grid lies: WGS 84 longitude and latitude, and the affine transform of its
cells. Each site is the centre of a cell one grid step wide, so a raster's first row is the
grid's northern row and its top-left corner lies half a step north-west of the north-western
site."""

SEMI_MAJOR_AXIS_M = 6378137.0
INVERSE_FLATTENING = 298.257223563
EPSG = 4326
CRS_WKT = (
    'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563,AUTHORITY["EPSG","7030"]],'
    'AUTHORITY["EPSG","6326"]],PRIMEM["Greenwich",0,AUTHORITY["EPSG","8901"]],'
    'UNIT["degree",0.0174532925199433,AUTHORITY["EPSG","9122"]],AXIS["Latitude",NORTH],'
    'AXIS["Longitude",EAST],AUTHORITY["EPSG","4326"]]'
)


def cell_transform(grid):
    """The affine transform (a, b, c, d, e, f) of the raster of `grid`, north row first:
    longitude = a·column + b·row + c, latitude = d·column + e·row + f at a cell's corner."""
    step_lon, step_lat = grid.step_deg
    west = float(grid.longitude_deg[0]) - 0.5 * step_lon
    north = float(grid.latitude_deg[-1]) + 0.5 * step_lat
    return (step_lon, 0.0, west, 0.0, -step_lat, north)
