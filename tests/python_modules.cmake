# Configure names the Python modules the tests lack, each of them, not a list of what might be
# missing (once "pytest, hypothesis, NumPy or pandas"): a stand-in Python that imports all but
# hypothesis and pandas.
#   cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -P python_modules.cmake
include(${SOURCE}/python/missing_modules.cmake)
file(MAKE_DIRECTORY ${WORK})
set(python ${WORK}/python)
file(WRITE ${python} "#!/bin/sh\ncase \"$2\" in *hypothesis*|*pandas*) exit 1 ;; esac\nexit 0\n")
file(CHMOD ${python} PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)
kalvo_missing_python_modules(${python} missing pytest hypothesis numpy pandas)
set(wanted "hypothesis, pandas (Debian: python3-hypothesis python3-pandas)")
if(NOT missing STREQUAL wanted)
  message(FATAL_ERROR "missing modules said as '${missing}', wanted '${wanted}'")
endif()
file(WRITE ${python} "#!/bin/sh\nexit 0\n")
kalvo_missing_python_modules(${python} missing pytest hypothesis numpy pandas)
if(NOT missing STREQUAL "")
  message(FATAL_ERROR "a Python with every module: missing said as '${missing}'")
endif()
file(REMOVE_RECURSE ${WORK})
