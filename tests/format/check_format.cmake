# Runs clang-format over the sources without changing them; fails on the
# first file whose formatting differs. Arguments: CLANG_FORMAT, ROOT.
if(NOT CLANG_FORMAT OR NOT EXISTS "${CLANG_FORMAT}")
  message("SKIPPED: clang-format 14 is not installed")
  return()
endif()
execute_process(COMMAND ${CLANG_FORMAT} --version OUTPUT_VARIABLE version)
if(NOT version MATCHES "version 14\\.")
  message("SKIPPED: the formatting is checked with clang-format 14, not ${version}")
  return()
endif()

set(sources)
foreach(dir src tools tests fuzz bench examples)
  file(GLOB_RECURSE found LIST_DIRECTORIES false
       ${ROOT}/${dir}/*.c ${ROOT}/${dir}/*.cc ${ROOT}/${dir}/*.cpp ${ROOT}/${dir}/*.h
       ${ROOT}/${dir}/*.hpp)
  list(APPEND sources ${found})
endforeach()
list(LENGTH sources count)
if(count EQUAL 0)
  message(FATAL_ERROR "no sources found under ${ROOT}")
endif()

execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror --style=file ${sources}
                WORKING_DIRECTORY ${ROOT} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "clang-format: the files above differ from the style; format them with\n"
                      "  ${CLANG_FORMAT} -i <file>")
endif()
message("${count} files formatted as .clang-format says")
