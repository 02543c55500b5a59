# The manual page of kalvo-sweep names every option its --help names, and no option that --help
# does not; with GROFF given, both pages format without a single warning.
#   -DSWEEP=kalvo-sweep -DMAN=docs/man [-DGROFF=groff]
execute_process(COMMAND "${SWEEP}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "kalvo-sweep --help ended with status ${status}")
endif()
file(READ "${MAN}/kalvo-sweep.1" page)
string(REPLACE "\\-" "-" page "${page}") # the page writes each hyphen of an option as \-

string(REGEX MATCHALL "--[a-z0-9]+" helpOptions "${help}")
string(REGEX MATCHALL "--[a-z0-9]+" pageOptions "${page}")
list(REMOVE_DUPLICATES helpOptions)
list(REMOVE_DUPLICATES pageOptions)
list(LENGTH helpOptions count)
if(count LESS 20)
  message(FATAL_ERROR "--help names only ${count} options:\n${help}")
endif()
set(onlyHelp ${helpOptions})
list(REMOVE_ITEM onlyHelp ${pageOptions})
set(onlyPage ${pageOptions})
list(REMOVE_ITEM onlyPage ${helpOptions})
if(onlyHelp OR onlyPage)
  message(FATAL_ERROR "options missing from the manual page: ${onlyHelp}\n"
                      "options of the manual page that --help does not name: ${onlyPage}")
endif()

if(GROFF)
  foreach(name kalvo kalvo-sweep)
    execute_process(COMMAND "${GROFF}" -man -ww -z -Tutf8 "${MAN}/${name}.1" ERROR_VARIABLE warnings
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
      message(FATAL_ERROR "${name}.1 does not format cleanly (status ${status}):\n${warnings}")
    endif()
  endforeach()
endif()
