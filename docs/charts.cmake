# The charts of the README and the manual, drawn by kalvo-sweep with the arguments of the commands
# the text shows beside them. The docs target draws them into docs/; the test draws them into a
# scratch folder and checks that docs/ holds the same pictures and that the README or a chapter of
# the manual (docs/manual/*.md) shows each command.
#   -DSWEEP=kalvo-sweep -DOUT=folder [-DCHECK=docs] [-DTEXTS=<source dir>] [-DREQUIRE_GNUPLOT=OFF]
# With CHECK and REQUIRE_GNUPLOT given and off, a gnuplot missing from the PATH skips the drawing
# (the test says "docs.charts_current: skipped") once the texts' commands are checked.
set(removal_vs_approach
    "--tgin 150 --h2o 10 --so2 1000 --frecir 0.2 --diam 50 --bsorb 0.5 --vary approach=8:20:13 --vary sr=1.0,1.5,2.0")
set(ratio_for_70_percent
    "--tgin 150 --h2o 10 --so2 1000 --diam 50 --bsorb 0.5 --target so2_removal=70 --solve sr=0.5:6 --vary approach=8:20:13 --vary frecir=0.2,0.5")
set(tornado
    "--tgin 150 --tgout 70 --h2o 10 --so2 1000 --sr 1.5 --frecir 0.2 --diam 50 --bsorb 0.5 --sensitivity bsorb=0.4:0.6 --sensitivity ratek=2.1:8.4 --sensitivity tgout --sensitivity diam=40:60 --sensitivity diff")
set(removal_spread
    "--tgin 150 --tgout 70 --h2o 10 --so2 1000 --sr 3.3789062 --frecir 0.2 --diam 50 --uncertain bsorb=normal:0.5:0.05 --uncertain ratek=lognormal:4.2:1.26 --samples 10000 --target so2_removal=70")
# The parity chart of the calibration: its file of cases lies under examples/ of the source tree,
# where the command runs.
set(parity_plant
    "--cases examples/plant.csv --h2o 10 --diam 50 --o2-ref 6 --fit bsorb=0.05:1 --measured so2_removal=removal_measured")
get_filename_component(source "${CMAKE_CURRENT_LIST_DIR}/.." ABSOLUTE)

if(TEXTS)
  # The commands of the README and the chapters on one line each: continuation lines joined, runs
  # of blanks made one.
  file(GLOB chapters "${TEXTS}/docs/manual/*.md")
  set(shown "")
  foreach(text "${TEXTS}/README.md" ${chapters})
    file(READ "${text}" one)
    string(APPEND shown "${one}\n")
  endforeach()
  string(REGEX REPLACE "\\\\\n[ ]*" " " shown "${shown}")
  string(REGEX REPLACE "[ ]+" " " shown "${shown}")
endif()

set(charts removal_vs_approach ratio_for_70_percent tornado removal_spread parity_plant)
if(TEXTS)
  foreach(chart ${charts})
    string(FIND "${shown}" "./build/kalvo-sweep ${${chart}} --plot " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "neither README.md nor a chapter of docs/manual/ shows the command ./build/kalvo-sweep "
                          "${${chart}} --plot ... for docs/${chart}.svg")
    endif()
  endforeach()
endif()

if(CHECK AND DEFINED REQUIRE_GNUPLOT AND NOT REQUIRE_GNUPLOT)
  # kalvo-sweep runs the gnuplot of the PATH.
  string(REPLACE ":" ";" path "$ENV{PATH}")
  set(gnuplot "")
  foreach(dir ${path})
    if(NOT gnuplot AND dir AND EXISTS "${dir}/gnuplot" AND NOT IS_DIRECTORY "${dir}/gnuplot")
      set(gnuplot "${dir}/gnuplot")
    endif()
  endforeach()
  if(NOT gnuplot)
    message("docs.charts_current: skipped, gnuplot is not on the PATH (the README or the manual shows each command)")
    return()
  endif()
endif()

file(MAKE_DIRECTORY "${OUT}")
foreach(chart ${charts})
  separate_arguments(args UNIX_COMMAND "${${chart}}")
  execute_process(COMMAND "${SWEEP}" ${args} --plot "${OUT}/${chart}.svg" OUTPUT_FILE /dev/null
                  ERROR_VARIABLE err RESULT_VARIABLE status WORKING_DIRECTORY "${source}")
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kalvo-sweep ${${chart}} --plot ${chart}.svg ended with status ${status}: ${err}")
  endif()
  if(CHECK)
    execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${OUT}/${chart}.svg" "${CHECK}/${chart}.svg"
                    RESULT_VARIABLE differ)
    if(differ)
      message(FATAL_ERROR "docs/${chart}.svg is not what kalvo-sweep draws now: "
                          "cmake --build build --target docs draws it again")
    endif()
  endif()
endforeach()
