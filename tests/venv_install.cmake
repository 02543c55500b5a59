# The install of the Python package into a virtual environment, as the manual's Python chapter
# writes the line, in a copy of the clone: the environment is made, pip builds and installs the package, the
# package imported from there gives the example's number, and the clone holds nothing new but the
# environment and build/ (once kalvo.egg-info/ was left in it). The Python the package is built for
# is the python3 the line finds first.
#   cmake -DSOURCE=<source dir> -DWORK=<scratch dir> -DPYTHON=<python> [-DREQUIRED=ON] -P venv_install.cmake
file(READ ${SOURCE}/docs/manual/python.md chapter)
if(NOT chapter MATCHES "\n    (python3 -m venv [^\n]*)\n")
  message(FATAL_ERROR "docs/manual/python.md shows no line 'python3 -m venv ...'")
endif()
set(line "${CMAKE_MATCH_1}")

# venv needs ensurepip (Debian: python3-venv), pip's build of a wheel the wheel package.
foreach(module ensurepip wheel)
  execute_process(COMMAND ${PYTHON} -c "import ${module}" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(why "python.venv_install: skipped, ${PYTHON} cannot import ${module} (Debian: python3-venv python3-wheel)")
    if(REQUIRED)
      message(FATAL_ERROR "${why}")
    endif()
    message("${why}")
    return()
  endif()
endforeach()

set(clone ${WORK}/clone)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${clone})
foreach(entry CMakeLists.txt README.md setup.py pyproject.toml cmake include src python docs)
  file(COPY ${SOURCE}/${entry} DESTINATION ${clone})
endforeach()
file(GLOB before RELATIVE ${clone} ${clone}/* ${clone}/.*)

get_filename_component(bin ${PYTHON} DIRECTORY)
execute_process(COMMAND ${CMAKE_COMMAND} -E env "PATH=${bin}:$ENV{PATH}" PIP_NO_INDEX=1 CMAKE_BUILD_PARALLEL_LEVEL=3
                        sh -c "${line}"
                WORKING_DIRECTORY ${clone} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${line}\nended with status ${status}:\n${out}\n${err}")
endif()

execute_process(COMMAND ${clone}/.venv/bin/python -c
                        "import kalvo; print(kalvo.point(tgin=150, tgout=70, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5).so2_removal)"
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0 OR NOT out STREQUAL "48.48017120361328\n")
  message(FATAL_ERROR "the package in the environment gave (status ${status})\n${out}\n${err}")
endif()

file(GLOB after RELATIVE ${clone} ${clone}/* ${clone}/.*)
list(REMOVE_ITEM after ${before} .venv build)
if(after)
  message(FATAL_ERROR "the install left in the clone: ${after}")
endif()
file(REMOVE_RECURSE ${WORK})
