# Every place that states the version says the project's: the Python package's metadata, the
# headers' namespace, the manual pages, the example program's find_package, CI's check of the
# installed programs, and every mention in the documents (README.md and docs/) of the library's
# name, its namespace, a find_package of it or a program's --version.
#   cmake -DSOURCE=<source> -DVERSION=<major.minor> -P version_agrees.cmake
cmake_minimum_required(VERSION 3.20)
string(REGEX MATCH "^[0-9]+" major "${VERSION}")
set(faults "")

# check(FILE REGEX WANT): every match of REGEX in FILE (its first group) is WANT, and there is one.
function(check file regex want)
  file(READ "${SOURCE}/${file}" text)
  string(REGEX MATCHALL "${regex}" found "${text}")
  if(NOT found)
    set(faults "${faults}${file}: states no version (${regex})\n" PARENT_SCOPE)
    return()
  endif()
  foreach(each IN LISTS found)
    string(REGEX REPLACE "${regex}" "\\1" value "${each}")
    if(NOT value STREQUAL want)
      set(faults "${faults}${file}: \"${each}\", where the project's version makes it ${want}\n" PARENT_SCOPE)
    endif()
  endforeach()
endfunction()

check(pyproject.toml "version = \"([0-9.]+)\"" ${VERSION})
check(include/kalvo/version.h "inline namespace v([0-9]+)" ${major})
check(examples/cpp/CMakeLists.txt "find_package\\(kalvo ([0-9]+)\\.[0-9]+" ${major})
check(.ci/run "\\(KALVO\\) ([0-9.]+)" ${VERSION})
file(GLOB pages RELATIVE ${SOURCE} ${SOURCE}/docs/man/*.1)
foreach(page IN LISTS pages)
  check(${page} "\"KALVO ([0-9.]+)\"" ${VERSION})
endforeach()

# The documents may mention any of these or none; what they mention is the current version.
# The README at the top alone: a README.md deeper down may be a test's copy of an older clone in a
# build folder inside the source tree (python.venv_install makes one while this test runs).
file(GLOB_RECURSE documents RELATIVE ${SOURCE} ${SOURCE}/docs/*.md ${SOURCE}/docs/*.rst)
list(PREPEND documents README.md)
foreach(document IN LISTS documents)
  file(READ "${SOURCE}/${document}" text)
  foreach(pattern "libkalvo\\.so\\.([0-9]+)" "kalvo::v([0-9]+)" "find_package\\(kalvo ([0-9]+)")
    string(REGEX MATCHALL "${pattern}" found "${text}")
    foreach(each IN LISTS found)
      string(REGEX REPLACE "${pattern}" "\\1" value "${each}")
      if(NOT value STREQUAL major)
        string(APPEND faults "${document}: \"${each}\", where the major version is ${major}\n")
      endif()
    endforeach()
  endforeach()
  string(REGEX MATCHALL "\\(KALVO\\) ([0-9.]+[0-9])" found "${text}")
  foreach(each IN LISTS found)
    string(REGEX REPLACE "\\(KALVO\\) ([0-9.]+[0-9])" "\\1" value "${each}")
    if(NOT value STREQUAL VERSION)
      string(APPEND faults "${document}: \"${each}\", where the version is ${VERSION}\n")
    endif()
  endforeach()
endforeach()

if(faults)
  message(FATAL_ERROR "the version ${VERSION} is not stated everywhere:\n${faults}")
endif()
