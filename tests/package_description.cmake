# The Debian package's description names every program the package holds (once kalvo-web was left
# out of it).
#   cmake -DCONFIG=<build dir>/CPackConfig.cmake -DPROGRAMS="kalvo;kalvo-sweep;..." -P package_description.cmake
include(${CONFIG})
foreach(program ${PROGRAMS})
  if(NOT CPACK_PACKAGE_DESCRIPTION MATCHES "(^|[ \n])${program}[ \n,.]")
    message(FATAL_ERROR "the package holds ${program}, which its description does not name:\n"
                        "${CPACK_PACKAGE_DESCRIPTION}")
  endif()
endforeach()
