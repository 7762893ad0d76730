# Writes comm.set and ModSet.set into DIR when they are missing.
foreach(pair "comm.set|4,9600" "ModSet.set|3,2,1")
  string(REPLACE "|" ";" parts "${pair}")
  list(GET parts 0 name)
  list(GET parts 1 line)
  if(NOT EXISTS "${DIR}/${name}")
    file(WRITE "${DIR}/${name}" "${line}\r\n")
  endif()
endforeach()
