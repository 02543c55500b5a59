# Doxygen over the public headers into OUT/xml, for the manual's C++ API reference; fails, naming
# each header and name, when a public name of include/kalvo/ has no documentation.
#   cmake -DDOXYGEN=doxygen -DSOURCE=<source dir> -DOUT=<folder> -DVERSION=1.0 -P doxygen.cmake
# The test api.documented runs it alone; the manual's build (manual.cmake) runs it first.
file(REMOVE_RECURSE "${OUT}")
file(MAKE_DIRECTORY "${OUT}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/Doxyfile.in" "${OUT}/Doxyfile" @ONLY)
execute_process(COMMAND "${DOXYGEN}" "${OUT}/Doxyfile" RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "doxygen ended with status ${status}:\n${out}${err}")
endif()
file(READ "${OUT}/warnings.txt" warnings)
string(REPLACE "${SOURCE}/" "" warnings "${warnings}")
string(STRIP "${warnings}" warnings)
if(warnings)
  # (echoed as they are: a message would break the lines)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E echo "${warnings}")
  message(FATAL_ERROR "Every public name of include/kalvo/ has a line of documentation: /// before it, or ///< "
                      "after a member on its line. Doxygen finds the names above without one, each after its "
                      "header and line.")
endif()
