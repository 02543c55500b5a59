# cmake --install into a scratch prefix, and everything used from there as a user would: the
# programs, a program of one's own built with find_package(kalvo) and with pkg-config, the Python
# package; then the uninstall line of the manual's getting started, which must remove exactly what
# the install wrote.
#   cmake -DBUILD=<build dir> -DSOURCE=<source dir> -DWORK=<scratch dir> -DCXX=<compiler>
#         [-DCXX_FLAGS=...] [-DPKG_CONFIG=...] [-DPYTHON=... -DPYTHON_DIR=<dir under the prefix>]
#         -P install_tree.cmake
function(fail)
  string(JOIN "" text ${ARGN})
  message(FATAL_ERROR "${text}")
endfunction()

function(run)
  cmake_parse_arguments(ARG "" "OUTPUT;WORKING_DIRECTORY" "COMMAND" ${ARGN})
  if(NOT ARG_WORKING_DIRECTORY)
    set(ARG_WORKING_DIRECTORY ${WORK})
  endif()
  execute_process(COMMAND ${ARG_COMMAND} WORKING_DIRECTORY ${ARG_WORKING_DIRECTORY} RESULT_VARIABLE status
                  OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    string(JOIN " " shown ${ARG_COMMAND})
    fail("${shown}\nfailed (${status}):\n${out}\n${err}")
  endif()
  if(ARG_OUTPUT)
    set(${ARG_OUTPUT} "${out}" PARENT_SCOPE)
  endif()
endfunction()

set(prefix ${WORK}/prefix)
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# What another step installed into the same prefix before: the uninstall must leave it.
set(others ${prefix}/bin/another-program ${prefix}/share/man/man1/another-program.1)
if(PYTHON)
  list(APPEND others ${prefix}/${PYTHON_DIR}/another_package/__init__.py)
endif()
foreach(file ${others})
  file(WRITE ${file} "not kalvo's\n")
endforeach()

# cmake --install writes its manifest into the build folder: the user's own manifest is kept.
set(manifest ${BUILD}/install_manifest.txt)
if(EXISTS ${manifest})
  file(RENAME ${manifest} ${WORK}/users_manifest.txt)
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE status
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(EXISTS ${manifest})
  file(RENAME ${manifest} ${WORK}/install_manifest.txt)
endif()
if(EXISTS ${WORK}/users_manifest.txt)
  file(RENAME ${WORK}/users_manifest.txt ${manifest})
endif()
if(NOT status EQUAL 0)
  fail("cmake --install failed:\n${out}\n${err}")
endif()

# Every file under the prefix, and the ones a user reaches.
file(STRINGS ${WORK}/install_manifest.txt installed)
foreach(file ${installed})
  string(FIND "${file}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    fail("installed outside the prefix ${prefix}: ${file}")
  endif()
endforeach()
file(GLOB_RECURSE config ${prefix}/*/kalvoConfig.cmake)
file(GLOB_RECURSE pc ${prefix}/*/pkgconfig/kalvo.pc)
foreach(wanted bin/kalvo bin/kalvo-sweep include/kalvo/kalvo.h share/man/man1/kalvo-sweep.1)
  if(NOT EXISTS ${prefix}/${wanted})
    fail("not installed: ${prefix}/${wanted}")
  endif()
endforeach()
if(NOT config OR NOT pc)
  fail("kalvoConfig.cmake or kalvo.pc not installed under ${prefix}")
endif()

# The programs run from the prefix, with the library beside them.
run(COMMAND ${prefix}/bin/kalvo-sweep --tgin 150 --tgout 70 --h2o 10 --so2 1000 --sr 1.5 --frecir 0.2 --diam 50
            --bsorb 0.5 OUTPUT row)
if(NOT row MATCHES ",48\\.48017[0-9]*,")
  fail("kalvo-sweep from the prefix: no removal of 48.48017 in\n${row}")
endif()

# The example program, built against the installed tree with find_package(kalvo), and run. Its
# numbers are the dialog's, 48.480 % and 1.377 s for the README's example, and the removals the
# README gives for its study at approaches of 8 and 20 C.
set(expected "point: ok, SO2 removal 48.480 %, drying time 1.377 s\n"
             "approach 8 C, sr 1: SO2 removal 40.38 %\n" "approach 8 C, sr 2: SO2 removal 66.20 %\n"
             "approach 20 C, sr 1: SO2 removal 32.55 %\n" "approach 20 C, sr 2: SO2 removal 52.08 %\n")
function(check_example output how)
  foreach(line ${expected})
    if(NOT output MATCHES "${line}")
      fail("the example built with ${how} printed\n${output}\nwithout a line\n${line}")
    endif()
  endforeach()
endfunction()
run(COMMAND ${CMAKE_COMMAND} -S ${SOURCE}/examples/cpp -B ${WORK}/example -DCMAKE_PREFIX_PATH=${prefix}
            -DCMAKE_CXX_COMPILER=${CXX} "-DCMAKE_CXX_FLAGS=${CXX_FLAGS}" "-DCMAKE_EXE_LINKER_FLAGS=${CXX_FLAGS}")
run(COMMAND ${CMAKE_COMMAND} --build ${WORK}/example)
run(COMMAND ${WORK}/example/study OUTPUT out)
check_example("${out}" "find_package(kalvo)")

# The request example, built beside it and shown whole in the manual's chapter on the library: a
# study request refused with its fields, then its design targets, which are kalvo-sweep's for the
# same study, each within the tolerance of 70 %.
file(READ ${SOURCE}/examples/cpp/request.cpp source)
file(READ ${SOURCE}/docs/manual/library.md chapter)
string(FIND "${chapter}" "${source}" shown)
if(shown EQUAL -1)
  fail("docs/manual/library.md does not show examples/cpp/request.cpp as it is")
endif()
run(COMMAND ${WORK}/example/request OUTPUT out)
if(NOT out MATCHES "^refused: sr is both fixed and solved for \\(input sr, the input solved for\\)\n")
  fail("the request example printed\n${out}\nwithout its refusal first")
endif()
run(COMMAND ${prefix}/bin/kalvo-sweep --tgin 150 --tgout 70 --h2o 10 --so2 1000 --frecir 0.2 --bsorb 0.5
            --vary diam=40:60:3 --target so2_removal=70 --solve sr=0.5:6 OUTPUT rows)
string(REPLACE "\n" ";" rows "${rows}")
list(POP_FRONT rows header)
string(REPLACE "," ";" names "${header}")
list(FIND names "diam [micro m]" at_diam)
list(FIND names "sr [-]" at_sr)
list(FILTER rows EXCLUDE REGEX "^$")
list(LENGTH rows count)
if(NOT count EQUAL 3 OR at_diam LESS 0 OR at_sr LESS 0)
  fail("kalvo-sweep from the prefix gave no 3 rows with diam and sr for the request example")
endif()
foreach(row ${rows})
  string(REPLACE "," ";=" fields "=${row}") # each field behind "=", so that an empty one counts too
  list(GET fields ${at_diam} diam)
  list(GET fields ${at_sr} sr)
  string(SUBSTRING "${diam}" 1 -1 diam)
  string(SUBSTRING "${sr}" 1 -1 sr)
  if(NOT out MATCHES "\ndiam ${diam} micro m: sr ${sr} for 70\\.0[01] % SO2 removal \\(ok\\)\n")
    fail("the request example printed\n${out}\nwithout diam ${diam} at sr ${sr}, kalvo-sweep's")
  endif()
endforeach()

# The same with the flags of kalvo.pc.
# The same with pkg-config, by the lines as the manual's chapter on the library writes them (PREFIX the scratch prefix, c++
# the compiler of the build with its flags, pkg-config the one found), run in a folder where the
# example's path leads to the source tree's: the program built finds the library by itself.
# pkg-config's output is split at blanks by the shell, so the lines take a prefix without them.
if(PKG_CONFIG AND prefix MATCHES " ")
  message(STATUS "the manual's pkg-config lines not run: the scratch prefix '${prefix}' has blanks")
elseif(PKG_CONFIG)
  file(READ ${SOURCE}/docs/manual/library.md chapter)
  if(NOT chapter MATCHES "\n    (export PKG_CONFIG_PATH=PREFIX/lib/pkgconfig)\n    (c\\+\\+ examples/cpp/study\\.cpp [^\n]*)\n")
    fail("docs/manual/library.md shows no lines 'export PKG_CONFIG_PATH=PREFIX/lib/pkgconfig' and 'c++ examples/cpp/study.cpp ...'")
  endif()
  set(lines "${CMAKE_MATCH_1}\n${CMAKE_MATCH_2}")
  string(REPLACE "PREFIX" "${prefix}" lines "${lines}")
  string(REPLACE "pkg-config " "${PKG_CONFIG} " lines "${lines}")
  string(REGEX REPLACE "\n[c][+][+] " "\n${CXX} ${CXX_FLAGS} " lines "${lines}")
  file(MAKE_DIRECTORY ${WORK}/by-hand)
  file(CREATE_LINK ${SOURCE}/examples ${WORK}/by-hand/examples SYMBOLIC)
  unset(ENV{LD_LIBRARY_PATH})
  run(COMMAND sh -c "set -e\n${lines}" WORKING_DIRECTORY ${WORK}/by-hand OUTPUT out)
  check_example("${out}" "pkg-config, as the manual writes it")
endif()

# The Python package, imported from the prefix (not from the build folder).
if(PYTHON)
  set(ENV{PYTHONPATH} ${prefix}/${PYTHON_DIR})
  set(ENV{PYTHONDONTWRITEBYTECODE} 1)
  # (no ';' in the program: it would split the command)
  run(COMMAND ${PYTHON} -c "import kalvo
print(kalvo.__file__)
print(kalvo.point(tgin=150, tgout=70, h2o=10, so2=1000, sr=1.5, frecir=0.2, diam=50, bsorb=0.5).so2_removal)"
      OUTPUT out)
  if(NOT out MATCHES "^${prefix}/${PYTHON_DIR}/kalvo/__init__.py\n48\\.48017")
    fail("the Python package was not imported from ${prefix}/${PYTHON_DIR}:\n${out}")
  endif()
endif()

# The uninstall line of the manual's getting started, as written there, on the manifest of this
# install.
run(COMMAND sh -c "xargs -d '\\n' rm -f -- < install_manifest.txt" WORKING_DIRECTORY ${WORK})
foreach(file ${installed})
  if(EXISTS ${file})
    fail("left by the uninstall: ${file}")
  endif()
endforeach()
foreach(file ${others})
  if(NOT EXISTS ${file})
    fail("removed by the uninstall, though another step installed it: ${file}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK})
