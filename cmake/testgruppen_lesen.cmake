cmake_minimum_required(VERSION 3.25)
# Run by cmake -P after a test program is built: lists its suites and writes one add_test per
# suite, with its label, to AUSGABE (read by ctest). The quick suites run eight to a process
# (`schnell_<program>_<n>`): a sanitized test program costs a third of a second to start, more
# than most quick suites take.
execute_process(COMMAND "${PROGRAMM}" --gtest_list_tests
                OUTPUT_VARIABLE ausgabe RESULT_VARIABLE rc TIMEOUT 120)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAMM} --gtest_list_tests: ${rc}")
endif()
string(REPLACE "\n" ";" zeilen "${ausgabe}")
set(text "")
foreach(zeile IN LISTS zeilen)
  # Suite lines start in the first column and end with a dot (a parameterised suite adds a
  # comment after it); test lines are indented.
  if(zeile MATCHES "^([A-Za-z0-9_/]+)\\.( .*)?$")
    set(gruppe "${CMAKE_MATCH_1}")
    set(kosten 10)
    if(gruppe MATCHES "^Lang/")
      set(label lang)
    elseif(gruppe IN_LIST SCHNELL)
      list(APPEND schnelle "${gruppe}")
      continue()
    else()
      set(label szenario)
      if(gruppe IN_LIST LANGE)
        set(kosten 30)
      endif()
    endif()
    string(APPEND text "add_test([=[${gruppe}]=] [=[${PROGRAMM}]=] [=[--gtest_filter=${gruppe}.*]=])\n"
                       "set_tests_properties([=[${gruppe}]=] PROPERTIES LABELS ${label} TIMEOUT 900 COST ${kosten})\n")
  endif()
endforeach()
get_filename_component(programmname "${PROGRAMM}" NAME)
set(nummer 0)
while(schnelle)
  list(LENGTH schnelle anzahl)
  if(anzahl GREATER 8)
    set(anzahl 8)
  endif()
  list(SUBLIST schnelle 0 ${anzahl} buendel)
  list(SUBLIST schnelle ${anzahl} -1 schnelle)
  math(EXPR nummer "${nummer} + 1")
  list(TRANSFORM buendel APPEND ".*")
  list(JOIN buendel ":" filter)
  string(APPEND text "add_test([=[schnell_${programmname}_${nummer}]=] [=[${PROGRAMM}]=] [=[--gtest_filter=${filter}]=])\n"
                     "set_tests_properties([=[schnell_${programmname}_${nummer}]=] PROPERTIES LABELS schnell TIMEOUT 900 COST 1)\n")
endwhile()
file(WRITE "${AUSGABE}" "${text}")
