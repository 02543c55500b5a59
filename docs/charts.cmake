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
# The same log as a historian exports it, its residuals drawn beside the parity chart against the
# time and against the outlet temperature (historian-residuals.svg, historian-residuals-tgout.svg).
set(historian
    "--cases examples/plant_historian.csv --h2o 10 --diam 50 --o2-ref 6 --map tgin=FGD_TI101.PV --map tgout=FGD_TI102.PV --map so2=FGD_AI201.PV --map sr=FGD_FF301.SR --map frecir=FGD_FF302.RECIRC --map o2=FGD_AI202.PV --fit bsorb=0.05:1 --measured so2_removal=FGD_AI203.REMOVAL --where Analyser=OK --time Time --decimal-comma --residuals-against tgout")
# The guarantee's chart draws from the fit file that the calibration before it writes (--fit-out):
# the calibration (CHART_needs) runs first, in a scratch folder of the build with a link to
# examples/, where the chart's command then runs and finds the file, as in the manual's chapter.
set(ratio_for_95_percent
    "--h2o 10 --frecir 0.2 --diam 50 --o2 8 --o2-ref 6 --uncertain-from plant-fit.json --uncertain tgin=normal:150:2.5 --uncertain so2=normal:1000:50 --target 'so2_out_ref<=1000' --confidence 0.95 --solve sr=0.5:6 --vary approach=8:16:9 --samples 1000")
set(ratio_for_95_percent_needs
    "--cases examples/plant.csv --h2o 10 --diam 50 --o2-ref 6 --fit bsorb=0.05:1 --fit ratek=0.4:40 --measured so2_removal=removal_measured --fit-out plant-fit.json")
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

set(charts removal_vs_approach ratio_for_70_percent tornado removal_spread parity_plant historian
           ratio_for_95_percent)
if(TEXTS)
  foreach(chart ${charts})
    string(FIND "${shown}" "./build/kalvo-sweep ${${chart}} --plot " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "neither README.md nor a chapter of docs/manual/ shows the command ./build/kalvo-sweep "
                          "${${chart}} --plot ... for docs/${chart}.svg")
    endif()
    if(DEFINED ${chart}_needs)
      string(FIND "${shown}" "./build/kalvo-sweep ${${chart}_needs}" at)
      if(at EQUAL -1)
        message(FATAL_ERROR "neither README.md nor a chapter of docs/manual/ shows the command ./build/kalvo-sweep "
                            "${${chart}_needs} that docs/${chart}.svg draws from")
      endif()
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
get_filename_component(out "${OUT}" ABSOLUTE)
foreach(chart ${charts})
  set(where "${source}")
  if(DEFINED ${chart}_needs)
    set(where "${CMAKE_CURRENT_BINARY_DIR}/charts-scratch")
    file(REMOVE_RECURSE "${where}")
    file(MAKE_DIRECTORY "${where}")
    file(CREATE_LINK "${source}/examples" "${where}/examples" SYMBOLIC)
    separate_arguments(needs UNIX_COMMAND "${${chart}_needs}")
    execute_process(COMMAND "${SWEEP}" ${needs} OUTPUT_FILE /dev/null ERROR_VARIABLE err RESULT_VARIABLE status
                    WORKING_DIRECTORY "${where}")
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "kalvo-sweep ${${chart}_needs} ended with status ${status}: ${err}")
    endif()
  endif()
  separate_arguments(args UNIX_COMMAND "${${chart}}")
  execute_process(COMMAND "${SWEEP}" ${args} --plot "${out}/${chart}.svg" OUTPUT_FILE /dev/null
                  ERROR_VARIABLE err RESULT_VARIABLE status WORKING_DIRECTORY "${where}")
  if(NOT where STREQUAL source)
    file(REMOVE "${where}/examples") # the link alone, before the folder
    file(REMOVE_RECURSE "${where}")
  endif()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "kalvo-sweep ${${chart}} --plot ${chart}.svg ended with status ${status}: ${err}")
  endif()
  if(CHECK)
    # A fit's charts of its residuals are drawn beside its parity chart.
    file(GLOB beside RELATIVE "${out}" "${out}/${chart}-residuals*.svg")
    foreach(picture ${chart}.svg ${beside})
      execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${out}/${picture}" "${CHECK}/${picture}"
                      RESULT_VARIABLE differ)
      if(differ)
        message(FATAL_ERROR "docs/${picture} is not what kalvo-sweep draws now: "
                            "cmake --build build --target docs draws it again")
      endif()
    endforeach()
  endif()
endforeach()
