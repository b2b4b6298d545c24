# Fails unless `nm -D --defined-only` of the module lists exactly the eight
# exported routines.
execute_process(COMMAND nm -D --defined-only ${LIBRARY}
                OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}")
endif()
string(REGEX MATCHALL "[ \t][A-Za-z][ \t]+[^ \t\r\n]+" entries "${listing}")
set(names "")
foreach(entry ${entries})
  string(REGEX REPLACE "^[ \t][A-Za-z][ \t]+" "" name "${entry}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
set(expected dgapdev dgrad dhess dsumdiv dupge dzero socp socp_getwork)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}; expected: ${expected}")
endif()
