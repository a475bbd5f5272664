"""map.html opened in a real headless browser with the network cut off: it draws one marker
per site, the rupture and the epicentre, logs no console error, fetches nothing, and its
selector recolours the sites by another measure."""

import os
import pathlib
import shutil

import numpy as np
import pytest
from scenario_data import base_scenario
from selenium import webdriver
from selenium.webdriver.chrome.options import Options
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

from velmora.maps import page
from velmora.maps.measures import SiteMeasures
from velmora.maps.models import ModelMedians
from velmora.maps.site_map import assemble
from velmora.maps.sites import grid_from_box
from velmora.scenario.distance import fault_distances
from velmora.scenario.loading import parse_scenario

PERIODS_S = (0.1, 2.0)


@pytest.fixture(scope="module")
def site_map(tmp_path_factory):
    """A 3 x 4 grid over the reference fault with made-up measures: PGA falling with distance,
    PSA(0.1 s) rising from site to site, PSA(2 s) a tenth of PGA; the models' median half of
    each. The last site's record is silent: its measures are 0, which a log scale cannot show."""
    scenario = parse_scenario(base_scenario(), tmp_path_factory.mktemp("s") / "s.toml")
    grid = grid_from_box(-118.06, 33.96, -117.92, 34.04, 4.0, 0.03, 0.6)
    sites = grid.sites
    distances = fault_distances(scenario.segments, sites.latitude_deg, sites.longitude_deg)
    pga = 500.0 / (1.0 + distances.rupture_km)
    values = np.vstack([pga, 50.0 + np.arange(len(pga)), 0.1 * pga])
    median = 0.5 * values
    values[:, -1] = 0.0
    measures = SiteMeasures(periods_s=PERIODS_S, values=values, flags=None, records=None)
    models = ModelMedians(median=median, distances=distances, vs30_m_s=760.0, rupture=None, outside_range=())
    return assemble(scenario, grid, measures, models)


@pytest.fixture(scope="module")
def browser():
    options = Options()
    options.binary_location = shutil.which("chromium")
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage"):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    # The browser is no code of ours: under the sanitizer run it must not inherit the sanitizer's
    # preloaded runtime, with which its uninstrumented driver exits at once.
    environment = {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}
    service = Service(shutil.which("chromedriver"), env=environment)
    driver = webdriver.Chrome(options=options, service=service)
    driver.set_network_conditions(offline=True, latency=0, download_throughput=0, upload_throughput=0)
    yield driver
    driver.quit()


@pytest.fixture(scope="module")
def opened(site_map, browser, tmp_path_factory):
    path = tmp_path_factory.mktemp("page") / "map.html"
    page.write_page(path, site_map)
    browser.get(pathlib.Path(path).as_uri())
    return browser


def _marker_fills(browser):
    markers = browser.find_elements(By.CSS_SELECTOR, f"g.trace{page.SITES} path.point")
    return [marker.get_attribute("style") for marker in markers]


def test_the_page_draws_every_site_the_rupture_and_the_epicentre_offline(opened, site_map):
    assert len(_marker_fills(opened)) == len(site_map.grid.sites) == 12
    outline = opened.find_element(By.CSS_SELECTOR, f"g.trace{page.RUPTURE}0 path.js-line")
    assert outline.get_attribute("d").count("L") == 4  # the closed rectangle
    assert len(opened.find_elements(By.CSS_SELECTOR, f"g.trace{page.EPICENTRE} path.point")) == 1
    assert opened.get_log("browser") == []
    fetched = opened.execute_script(
        "return performance.getEntriesByType('resource').map(e => e.name).filter(n => !n.startsWith('data:'))"
    )
    assert fetched == []
    description = opened.find_element(By.ID, "description").text
    assert "S waves only" in description and "above about 1 Hz" in description


def test_hovering_shows_a_sites_values_and_distances(opened, site_map):
    texts = opened.execute_script("return document.querySelector('.js-plotly-plot').data[0].text")
    k = 5
    rupture_km = site_map.distances_km["rupture_distance_km"].ravel()[k]
    assert f"PGA: {site_map.simulated[0].ravel()[k]:.4g} cm/s**2" in texts[k]
    assert f"Rrup {rupture_km:.1f} km" in texts[k]
    assert str(site_map.grid.sites.name[k]) in texts[k]
    assert "PGA: no motion in the record" in texts[-1]


def test_the_selector_recolours_the_sites_by_another_measure(opened, site_map):
    before = _marker_fills(opened)
    opened.find_element(By.CSS_SELECTOR, ".updatemenu-header-group").click()
    buttons = opened.find_elements(By.CSS_SELECTOR, ".updatemenu-dropdown-button")
    assert [b.text for b in buttons] == ["PGA", "PSA(0.1 s)", "PSA(2 s) (beyond the band)"]
    buttons[1].click()
    after = _marker_fills(opened)
    assert len(after) == len(before) and after != before
    colours = opened.execute_script("return document.querySelector('.js-plotly-plot').data[0].marker.color")
    shown = site_map.simulated[1].ravel()
    np.testing.assert_allclose(np.array(colours, float)[:-1], np.log10(shown[:-1]))
    assert colours[-1] is None  # the silent site, drawn without a colour of the scale
    assert opened.get_log("browser") == []
