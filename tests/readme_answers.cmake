# The files of answers that the README's "Scripted runs" shows are transcripts' answers, each in a
# block of its own: README holds the whole of each of FILES (names in DIR, separated by commas)
# between two fence lines.
file(READ "${README}" readme)
string(REPLACE "," ";" names "${FILES}")
foreach(name ${names})
  file(READ "${DIR}/${name}" text)
  string(FIND "${readme}" "```\n${text}```\n" found)
  if(found EQUAL -1)
    message(FATAL_ERROR "README.md does not show ${name} as a block of its own")
  endif()
endforeach()
