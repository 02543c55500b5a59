"""Sphinx settings of the KALVO manual.

Built by `cmake --build build --target manual` (docs/manual/manual.cmake), which sets:
  KALVO_BUILD        the build folder: the programs (their --help) and the Python package (autodoc)
  KALVO_DOXYGEN_XML  Doxygen's XML of the public headers (the C++ API reference, through Breathe)
  KALVO_STATIC       the local copy of MathJax, copied into the manual (no network)
  KALVO_VERSION      the project's version
"""

import os
import subprocess
import sys

from docutils import nodes
from docutils.parsers.rst import Directive
from sphinx.util import logging

logger = logging.getLogger(__name__)

BUILD = os.environ.get("KALVO_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))

project = "KALVO"
author = "KALVO project team"
copyright = "KALVO project team"
version = release = os.environ.get("KALVO_VERSION", "1.0")

extensions = ["myst_parser", "sphinx.ext.mathjax", "sphinx.ext.autodoc", "breathe"]
source_suffix = {".md": "markdown"}
root_doc = "index"
exclude_patterns = []

# MyST: $...$ and $$...$$ equations, and an anchor for every heading down to ### so that a link
# [text](chapter.md#a-heading) works here as on a forge.
myst_enable_extensions = ["dollarmath", "amsmath"]
myst_heading_anchors = 3

# A block without a language (a literal block, a docstring, a --help) is shown as it is.
highlight_language = "none"

html_theme = "sphinx_rtd_theme"
html_title = "KALVO manual"
html_static_path = [os.environ["KALVO_STATIC"]] if "KALVO_STATIC" in os.environ else []
html_show_sourcelink = False
html_copy_source = False
# MathJax 2 from Debian's libjs-mathjax, copied into _static/mathjax by manual.cmake. MyST's
# settings for MathJax 3 would mark every chapter as not to be typeset by MathJax 2: MathJax 2
# typesets \(...\) and \[...\] as Sphinx writes them, outside code, with its own defaults.
mathjax_path = "mathjax/MathJax.js?config=TeX-AMS_CHTML"
myst_update_mathjax = False

# The C++ API: Doxygen's XML of include/kalvo/.
breathe_projects = {"kalvo": os.environ.get("KALVO_DOXYGEN_XML", "")}
breathe_default_project = "kalvo"
breathe_domain_by_extension = {"h": "cpp"}

# The Python API: the package as built, its docstrings and annotations.
sys.path.insert(0, os.path.join(BUILD, "python"))
autodoc_member_order = "bysource"
autodoc_typehints = "signature"


def _docstring_as_written(app, what, name, obj, options, lines):
    """A docstring is plain text written for help(): a line of it stays one line with its
    characters as they are, and a longer one is shown as written, in its lines."""
    if not lines:
        return
    text = [line.rstrip() for line in lines]
    while text and not text[-1]:
        text.pop()
    if len(text) == 1:
        escaped = text[0].replace("\\", "\\\\")
        for c in "*`|_[]":
            escaped = escaped.replace(c, "\\" + c)
        lines[:] = [escaped, ""]
    else:
        lines[:] = ["::", ""] + [("   " + line) if line else "" for line in text] + [""]


class ProgramHelp(Directive):
    """```{program-help} kalvo-sweep```: what `./build/kalvo-sweep --help` prints, taken from the
    program when the manual is built, so that the options are written in one place only."""

    required_arguments = 1

    def run(self):
        program = os.path.join(BUILD, self.arguments[0])
        if not os.access(program, os.X_OK):
            return [nodes.paragraph(text="(%s is not built in this build folder, so its --help is not shown "
                                    "here.)" % self.arguments[0])]
        text = subprocess.run([program, "--help"], capture_output=True, text=True, check=True).stdout
        block = nodes.literal_block(text, text)
        block["language"] = "none"
        return [block]


def _every_header_in_the_reference(app):
    """The reference of the C++ interface names every public header in its table: a header added
    to include/kalvo/ and not to api-cpp.md is a warning, and so fails the build."""
    include = os.path.join(app.srcdir, "..", "..", "include", "kalvo")
    with open(os.path.join(app.srcdir, "api-cpp.md"), encoding="utf-8") as f:
        reference = f.read()
    for header in sorted(os.listdir(include)):
        if header.endswith(".h") and header != "kalvo.h" and "`kalvo/%s`" % header not in reference:
            logger.warning("include/kalvo/%s is not in the table of headers of api-cpp.md" % header,
                           location="api-cpp")


def setup(app):
    app.connect("autodoc-process-docstring", _docstring_as_written)
    app.connect("builder-inited", _every_header_in_the_reference)
    app.add_directive("program-help", ProgramHelp)
