# Fails unless the library's dynamic symbol table defines exactly the six entry points under
# the names g++ gives them; a changed parameter list or a leaked internal function shows up as a difference.
# Usage: cmake -DNM=<nm> -DLIBRARY=<libquintrel.so> -P check_exports.cmake
set(expected
  _Z12zCompare_yyyR2IAS0_Ri
  _Z7Get_yyyR2IARiS1_P6RSDATAPcS1_
  _Z7Set_yyyR2IARiS1_P6RSDATAPc
  _Z8Open_yyyRiPcS_S_S_
  _Z9Check_yyyR2IARiS1_Pc
  _Z9Close_yyyv)

execute_process(COMMAND ${NM} -D --defined-only ${LIBRARY}
  OUTPUT_VARIABLE table RESULT_VARIABLE status ERROR_VARIABLE errors)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIBRARY}: ${errors}")
endif()
string(REPLACE "\n" ";" lines "${table}")
set(actual)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-fA-F]* *[A-Za-z] +([^ ]+)$")
    list(APPEND actual ${CMAKE_MATCH_1})
  endif()
endforeach()
list(SORT actual)
list(SORT expected)
if(NOT actual STREQUAL expected)
  set(missing ${expected})
  list(REMOVE_ITEM missing ${actual})
  set(extra ${actual})
  list(REMOVE_ITEM extra ${expected})
  message(FATAL_ERROR "exported symbols differ\n  missing: ${missing}\n  unexpected: ${extra}")
endif()
message(STATUS "exactly the six entry points are exported")
