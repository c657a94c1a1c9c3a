cmake_minimum_required(VERSION 3.25)
# Run by cmake -P after a test program is built: lists its suites and writes one add_test per
# suite, with its label, to AUSGABE (read by ctest).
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
      set(label schnell)
      set(kosten 1)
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
file(WRITE "${AUSGABE}" "${text}")
