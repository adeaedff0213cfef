# Compiles FILE, which must not compile, and checks that the compiler's
# diagnostics name what each of the file's "// expect: " lines gives. A row's
# name reaches the diagnostics letter by letter ('g', 'o', ...); the letters
# are joined before the search.
execute_process(
  COMMAND ${CXX} -std=c++20 -fsyntax-only -I${SRC} ${FILE}
  RESULT_VARIABLE result
  OUTPUT_VARIABLE output
  ERROR_VARIABLE output)
if(result EQUAL 0)
  message(FATAL_ERROR "${FILE} compiled, but must not")
endif()
string(REPLACE "', '" "" joined "${output}")
file(STRINGS ${FILE} expectations REGEX "^// expect: ")
if(NOT expectations)
  message(FATAL_ERROR "${FILE} says nothing it expects")
endif()
foreach(line IN LISTS expectations)
  string(REGEX REPLACE "^// expect: " "" wanted "${line}")
  string(FIND "${joined}" "${wanted}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the diagnostics of ${FILE} do not name \"${wanted}\":\n${output}")
  endif()
endforeach()
