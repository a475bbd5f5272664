import pytest
from scenario_data import SOURCE_KEYWORDS

import _velmora as v


@pytest.fixture
def source():
    return v.SourceParameters(**SOURCE_KEYWORDS)


@pytest.fixture
def path():
    return v.PathParameters(rayset=[1, 2], path_duration_model=11)


@pytest.fixture
def site():
    return v.SiteParameters(fmax_hz=25.0)


@pytest.fixture
def record():
    return v.RecordParameters(duration_s=20.0, dt=0.01)


@pytest.fixture
def config(source, path, site, record):
    return v.HfConfig(source=source, path=path, site=site, record=record)
