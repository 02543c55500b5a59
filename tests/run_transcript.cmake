# Runs KALVO on DIR/CASE.in in a scratch directory holding copies of the curve fixtures and
# compares its stdout byte for byte with DIR/CASE.out.
#   - without DIR/CASE.err the run must end with status 0 and print nothing on stderr;
#   - with DIR/CASE.err the run must end with a non-zero status and exactly one line on
#     stderr that contains the text of CASE.err (its first line);
#   - with DIR/CASE.warn the run must end with status 0 and print exactly that file on stderr
#     (the warnings of the calculation, one line each);
#   - with DIR/CASE.status the run must end with exactly that status (its first line);
#   - with DIR/CASE.args the program is given those arguments, one per line;
#   - in all cases the run must leave the scratch directory as it found it.
set(work "${CMAKE_CURRENT_BINARY_DIR}/transcript-work/${CASE}")
file(REMOVE_RECURSE "${work}")
file(MAKE_DIRECTORY "${work}")
file(GLOB fixtures "${FIXTURES}/*")
file(COPY ${fixtures} DESTINATION "${work}")
file(GLOB_RECURSE before RELATIVE "${work}" "${work}/*")

set(args "")
if(EXISTS "${DIR}/${CASE}.args")
  file(STRINGS "${DIR}/${CASE}.args" args)
endif()

execute_process(COMMAND "${KALVO}" ${args}
                INPUT_FILE "${DIR}/${CASE}.in"
                OUTPUT_FILE "${work}/../${CASE}.stdout"
                ERROR_VARIABLE err
                RESULT_VARIABLE status
                WORKING_DIRECTORY "${work}"
                TIMEOUT 60)

file(GLOB_RECURSE after RELATIVE "${work}" "${work}/*")
if(NOT "${before}" STREQUAL "${after}")
  message(FATAL_ERROR "the run changed its working directory:\nbefore: ${before}\nafter:  ${after}")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${work}/../${CASE}.stdout" "${DIR}/${CASE}.out"
                RESULT_VARIABLE differ)
if(differ)
  execute_process(COMMAND diff "${DIR}/${CASE}.out" "${work}/../${CASE}.stdout")
  message(FATAL_ERROR "stdout differs from ${CASE}.out (see the diff above; < expected, > printed)")
endif()

if(EXISTS "${DIR}/${CASE}.status")
  file(STRINGS "${DIR}/${CASE}.status" want_status LIMIT_COUNT 1)
  if(NOT status STREQUAL want_status)
    message(FATAL_ERROR "the run ended with status ${status}; status ${want_status} was expected; stderr:\n${err}")
  endif()
endif()

if(EXISTS "${DIR}/${CASE}.err")
  # Its first line, read whole: file(STRINGS) would take a semicolon for a list separator.
  file(READ "${DIR}/${CASE}.err" want)
  string(REGEX REPLACE "\n.*" "" want "${want}")
  if(status EQUAL 0)
    message(FATAL_ERROR "the run ended with status 0; a failure was expected")
  endif()
  string(REGEX MATCHALL "\n" newlines "${err}")
  list(LENGTH newlines nlines)
  if(NOT nlines EQUAL 1 OR NOT err MATCHES "\n$")
    message(FATAL_ERROR "stderr must hold exactly one line, it holds:\n${err}")
  endif()
  string(FIND "${err}" "${want}" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "stderr does not say '${want}':\n${err}")
  endif()
else()
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the run ended with status ${status}; stderr:\n${err}")
  endif()
  set(want "")
  if(EXISTS "${DIR}/${CASE}.warn")
    file(READ "${DIR}/${CASE}.warn" want)
  endif()
  if(NOT err STREQUAL want)
    message(FATAL_ERROR "the run printed on stderr:\n${err}\nexpected:\n${want}")
  endif()
endif()
