# The manual as HTML into OUT: Doxygen's XML of the public headers (doxygen.cmake), the local copy
# of MathJax the pages typeset their equations with, then Sphinx with warnings as errors (a broken
# reference, an undocumented public name, a chapter in no table of contents: each fails the build).
#   cmake -DSOURCE=<source dir> -DBUILD=<build dir> -DOUT=<html folder> -DWORK=<scratch folder>
#         -DPYTHON=<Python with Sphinx> -DDOXYGEN=doxygen -DMATHJAX=<MathJax folder> -DVERSION=1.0
#         -P manual.cmake
# The target manual writes build/manual/html; the test manual.html a scratch copy.
set(DOXYGEN_OUT "${WORK}/doxygen")
set(OUT_SAVED "${OUT}")
set(OUT "${DOXYGEN_OUT}")
include("${CMAKE_CURRENT_LIST_DIR}/doxygen.cmake")
set(OUT "${OUT_SAVED}")

# MathJax 2 as Debian's libjs-mathjax installs it, only what the TeX input and the CommonHTML output
# load: copied into the manual's static files, so that the pages need no network.
set(static "${WORK}/static")
file(REMOVE_RECURSE "${static}")
file(MAKE_DIRECTORY "${static}/mathjax/config")
file(COPY "${MATHJAX}/MathJax.js" DESTINATION "${static}/mathjax")
file(COPY "${MATHJAX}/config/TeX-AMS_CHTML.js" DESTINATION "${static}/mathjax/config")
foreach(part extensions jax/input/TeX jax/element jax/output/CommonHTML fonts/HTML-CSS/TeX/woff
             fonts/HTML-CSS/TeX/otf localization/en)
  get_filename_component(parent "${static}/mathjax/${part}" DIRECTORY)
  file(COPY "${MATHJAX}/${part}" DESTINATION "${parent}")
endforeach()

# Every chapter read afresh (-E): the headers, the package and the programs it shows may have
# changed where the chapters did not.
file(REMOVE_RECURSE "${OUT}")
execute_process(
  COMMAND
    "${CMAKE_COMMAND}" -E env "KALVO_BUILD=${BUILD}" "KALVO_DOXYGEN_XML=${DOXYGEN_OUT}/xml"
    "KALVO_STATIC=${static}" "KALVO_VERSION=${VERSION}" "PYTHONDONTWRITEBYTECODE=1" "${PYTHON}" -m sphinx -E -W
    --keep-going -q -b html -d "${WORK}/doctrees" "${SOURCE}/docs/manual" "${OUT}"
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "the manual does not build without a warning (Sphinx ended with status ${status}; its "
                      "warnings above, each with its chapter and line)")
endif()
message(STATUS "The manual: ${OUT}/index.html")
