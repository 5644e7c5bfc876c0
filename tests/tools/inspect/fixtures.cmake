# ats_add_inspect_fixtures(<target> <folder>): builds the stand-in plug-ins of
# the inspect tests (stub_plugin.cpp) into <folder> with this machine's
# MinGW-w64 compilers, whatever this build's own compiler, and makes <target>
# build them. Sets ATS_INSPECT_FIXTURES in the caller's scope: ON when they are
# built, OFF when the compilers are missing (scripts/setup.sh --windows
# installs them).
#
#   plain_x86.dll           x86, the sixteen entry points under plain names
#   decorated_x86.dll       x86, __stdcall names as the linker decorates them
#   plain_x64.dll           x64, plain names
#   missing_export_x64.dll  x64, without SetBeaconData
#   runtime_import_x64.dll  x64, importing the C++ runtime's DLLs
#   program_x64.exe         a program, not a library
function(ats_add_inspect_fixtures target dir)
  find_program(ATS_MINGW32_CXX NAMES i686-w64-mingw32-g++ i686-w64-mingw32-g++-posix)
  find_program(ATS_MINGW64_CXX NAMES x86_64-w64-mingw32-g++ x86_64-w64-mingw32-g++-posix)
  if(NOT ATS_MINGW32_CXX OR NOT ATS_MINGW64_CXX)
    message(WARNING "MinGW-w64 compilers not found: the inspect tests of Windows DLLs are skipped")
    set(ATS_INSPECT_FIXTURES OFF PARENT_SCOPE)
    return()
  endif()
  set(source ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/stub_plugin.cpp)
  set(outputs "")
  macro(fixture name compiler)
    # The folder made first: a generator other than Ninja does not make an
    # output's folder before the command writes into it.
    add_custom_command(OUTPUT ${dir}/${name}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${compiler} -O1 -s -I${PROJECT_SOURCE_DIR}/src ${ARGN} ${source} -o ${dir}/${name}
      DEPENDS ${source} ${PROJECT_SOURCE_DIR}/src/abi/ats_api.h
      COMMENT "Building the inspect fixture ${name}" VERBATIM)
    list(APPEND outputs ${dir}/${name})
  endmacro()
  fixture(plain_x86.dll ${ATS_MINGW32_CXX} -shared -static -Wl,--kill-at)
  fixture(decorated_x86.dll ${ATS_MINGW32_CXX} -shared -static)
  fixture(plain_x64.dll ${ATS_MINGW64_CXX} -shared -static)
  fixture(missing_export_x64.dll ${ATS_MINGW64_CXX} -shared -static -DSTUB_WITHOUT_BEACONS)
  fixture(runtime_import_x64.dll ${ATS_MINGW64_CXX} -shared -DSTUB_CPP_RUNTIME)
  fixture(program_x64.exe ${ATS_MINGW64_CXX} -static -DSTUB_PROGRAM)
  add_custom_target(${target} ALL DEPENDS ${outputs})
  set(ATS_INSPECT_FIXTURES ON PARENT_SCOPE)
endfunction()
