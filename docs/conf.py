"""Sphinx configuration of velmora's site, built by `make docs` into build/docs/html."""

import os
import pathlib
import re
import sys

import velmora

DOCS = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(DOCS / "_ext"))

project = "velmora"
author = "the velmora developers"
copyright = "the velmora developers, GPL-3.0-or-later"
version = release = velmora.__version__

extensions = [
    "myst_parser",
    "numpydoc",
    "sphinx.ext.autodoc",
    "sphinx.ext.mathjax",
    "sphinx_gallery.gen_gallery",
    "scenario_reference",
]

source_suffix = {".md": "markdown", ".rst": "restructuredtext"}
exclude_patterns = ["_build", "gallery/README.rst", "gallery/*.py"]
myst_enable_extensions = ["colon_fence", "dollarmath"]
myst_heading_anchors = 3

# Docstrings are prose with `name` references to the package's own objects, not typed sections:
# numpydoc lays out what sections there are and leaves the rest as text.
numpydoc_show_class_members = False
numpydoc_validation_checks = set()
autodoc_member_order = "bysource"
# Types are said in the docstrings, with their units; annotations would name internal modules.
autodoc_typehints = "none"
autodoc_default_options = {"members": True, "undoc-members": False}

# Every gallery script runs at each build on small scenarios, so a site cannot show a figure its
# script no longer draws. Matplotlib draws off screen.
os.environ.setdefault("MPLBACKEND", "Agg")
sphinx_gallery_conf = {
    "examples_dirs": "gallery",
    "gallery_dirs": "auto_examples",
    "filename_pattern": r"/plot_",
    "download_all_examples": False,
    "write_computation_times": False,
    "remove_config_comments": True,
    "within_subsection_order": "FileNameSortKey",
}

html_theme = "pydata_sphinx_theme"
html_title = f"velmora {release}"
html_theme_options = {"navigation_with_keys": False, "show_toc_level": 2}
html_static_path = []


# Docstrings write absolute values as |a| and |v|, which reStructuredText would read as
# substitutions: they are shown as written.
ABSOLUTE_VALUE = re.compile(r"\|(\w)\|")


def _absolute_values_as_written(app, what, name, obj, options, lines):
    lines[:] = [ABSOLUTE_VALUE.sub(r"\\|\1\\|", line) for line in lines]


def setup(app):
    app.connect("autodoc-process-docstring", _absolute_values_as_written)
