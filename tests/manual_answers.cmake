# The files of answers that the manual's "Scripted runs" writes are transcripts' answers: TEXT writes
# the whole of each of FILES (names in DIR, separated by commas) as a here-document of its own
# (cat > NAME <<'EOF' ... EOF), so that the run the text shows is the transcript's.
file(READ "${TEXT}" text)
string(REPLACE "," ";" names "${FILES}")
foreach(name ${names})
  file(READ "${DIR}/${name}" answers)
  string(FIND "${text}" "<<'EOF'\n${answers}EOF\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "${TEXT} does not write ${name} as a here-document of its own")
  endif()
endforeach()
