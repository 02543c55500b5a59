# The manual page of a program names every option its --help names, and no option that --help
# does not, each in a tagged paragraph of its own; with GROFF given, the page formats without a
# single warning.
#   cmake -DPROGRAM=kalvo-sweep -DPAGE=docs/man/kalvo-sweep.1 [-DLEAST=20] [-DGROFF=groff] -P man_page.cmake
# LEAST: the fewest options --help may name (a --help cut short would agree with a page cut short).
get_filename_component(name "${PAGE}" NAME)
execute_process(COMMAND "${PROGRAM}" --help OUTPUT_VARIABLE help RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} --help ended with status ${status}")
endif()
file(READ "${PAGE}" page)
string(REPLACE "\\-" "-" page "${page}") # the page writes each hyphen of an option as \-

string(REGEX MATCHALL "--[a-z0-9]+" helpOptions "${help}")
string(REGEX MATCHALL "--[a-z0-9]+" pageOptions "${page}")
list(REMOVE_DUPLICATES helpOptions)
list(REMOVE_DUPLICATES pageOptions)
list(LENGTH helpOptions count)
if(LEAST AND count LESS LEAST)
  message(FATAL_ERROR "--help names only ${count} options:\n${help}")
endif()
set(onlyHelp ${helpOptions})
list(REMOVE_ITEM onlyHelp ${pageOptions})
set(onlyPage ${pageOptions})
list(REMOVE_ITEM onlyPage ${helpOptions})
if(onlyHelp OR onlyPage)
  message(FATAL_ERROR "${name}: options missing from the manual page: ${onlyHelp}\n"
                      "options of the manual page that --help does not name: ${onlyPage}")
endif()

# Each option of --help has a paragraph of its own: a tagged paragraph (.TP) whose tag names it.
# (Once the tag of --cases followed another option's text without .TP and ran into it.)
set(untagged)
foreach(option ${helpOptions})
  string(REGEX MATCH "\n\\.TP\n\\.[BIR]+ [^\n]*${option}([^a-z0-9][^\n]*)?\n" tagged "${page}")
  if(NOT tagged)
    list(APPEND untagged ${option})
  endif()
endforeach()
if(untagged)
  message(FATAL_ERROR "${name}: options without a tagged paragraph (.TP) of their own: ${untagged}")
endif()

if(GROFF)
  execute_process(COMMAND "${GROFF}" -man -ww -z -Tutf8 "${PAGE}" ERROR_VARIABLE warnings RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
    message(FATAL_ERROR "${name} does not format cleanly (status ${status}):\n${warnings}")
  endif()
endif()
