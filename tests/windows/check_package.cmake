cmake_policy(SET CMP0057 NEW)
# Builds the Windows release package from this build's x64 DLL and runner and
# the 32-bit build's DLL and runner, then checks that it is complete on its own: both
# DLLs of the right architecture, the runner, the settings file, INSTALL.md,
# the three guides, every example scenario, route and vehicle file, and no
# link or path in INSTALL.md or a guide that points outside the package.
#   cmake -DSOURCE_DIR=... -DX86_DLL=... -DX64_DLL=... -DX86_RUNNER=... -DX64_RUNNER=...
#         -DOBJDUMP=...
#         -DLINUX_BUILD=<Linux build folder> -DWORK=<scratch folder> -P check_package.cmake
# Prints "SKIPPED:" when the 32-bit build or the Linux build is not there.
foreach(input ${X86_DLL} ${X86_RUNNER})
  if(NOT EXISTS ${input})
    message("SKIPPED: no ${input}; build it with scripts/build-windows.sh")
    return()
  endif()
endforeach()
set(settings_tool ${LINUX_BUILD}/tests/abi_trace/ats_abi_trace)
if(NOT LINUX_BUILD OR NOT EXISTS ${settings_tool})
  message("SKIPPED: no Linux build to write the default settings file with")
  return()
endif()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
# As scripts/package-windows.sh writes it: the library and the folders named
# relative to where the tool runs.
file(RELATIVE_PATH library ${WORK} ${LINUX_BUILD}/src/libats.so)
execute_process(COMMAND ${settings_tool} settings ${library} load ats.ini
                WORKING_DIRECTORY ${WORK} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write the default settings file")
endif()
set(zip ${WORK}/package.zip)
execute_process(COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR} -DX86_DLL=${X86_DLL}
                        -DX64_DLL=${X64_DLL} -DX86_RUNNER=${X86_RUNNER}
                        -DX64_RUNNER=${X64_RUNNER} -DSETTINGS=${WORK}/ats.ini
                        -DSTAGE=${WORK}/stage -DZIP=${zip}
                        -P ${SOURCE_DIR}/cmake/package_windows.cmake RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "packaging failed")
endif()

# What the zip holds, read back from the zip itself.
set(unpacked ${WORK}/unpacked)
file(MAKE_DIRECTORY ${unpacked})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zip} WORKING_DIRECTORY ${unpacked}
                RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cannot unpack ${zip}")
endif()
file(GLOB_RECURSE held RELATIVE ${unpacked} ${unpacked}/*)

set(expected x86/ats.dll x64/ats.dll x86/ats-run.exe x64/ats-run.exe ats.ini INSTALL.md
    docs/route-authors-guide.md docs/vehicle-authors-guide.md docs/drivers-guide.md)
file(GLOB scenarios RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/examples/*.toml)
file(GLOB_RECURSE example_files RELATIVE ${SOURCE_DIR}
     ${SOURCE_DIR}/examples/routes/* ${SOURCE_DIR}/examples/vehicle/*)
list(APPEND expected ${scenarios} ${example_files})
if(NOT scenarios OR NOT "examples/vehicle/open-source-host/ats.cfg" IN_LIST example_files)
  message(FATAL_ERROR "the source has no example scenarios or vehicle files")
endif()
set(failures "")
foreach(file IN LISTS expected)
  if(NOT file IN_LIST held)
    string(APPEND failures "missing from the package: ${file}\n")
  endif()
endforeach()

# Each program of the right architecture.
foreach(pair "x86/ats.dll=pei-i386" "x64/ats.dll=pei-x86-64" "x86/ats-run.exe=pei-i386"
             "x64/ats-run.exe=pei-x86-64")
  string(REPLACE "=" ";" pair "${pair}")
  list(GET pair 0 file)
  list(GET pair 1 format)
  execute_process(COMMAND ${OBJDUMP} -f ${unpacked}/${file} OUTPUT_VARIABLE out ERROR_QUIET)
  if(NOT out MATCHES "file format ${format}")
    string(APPEND failures "${file} is not ${format}\n")
  endif()
endforeach()
file(READ ${unpacked}/ats.ini ini)
if(NOT ini MATCHES "\\[DATA\\]" OR NOT ini MATCHES "PsMaxspeed")
  string(APPEND failures "ats.ini is not the settings file with the defaults\n")
endif()

# Every link and every package path that INSTALL.md and the guides name is
# in the package; INSTALL.md sends the reader to nothing outside it.
file(READ ${unpacked}/INSTALL.md install)
if(install MATCHES "README")
  string(APPEND failures "INSTALL.md refers to a README that the package does not hold\n")
endif()
foreach(doc INSTALL.md docs/route-authors-guide.md docs/vehicle-authors-guide.md
            docs/drivers-guide.md)
  file(READ ${unpacked}/${doc} text)
  # Brackets and semicolons would split or join CMake list items.
  string(REPLACE "[" "<" text "${text}")
  string(REPLACE "]" ">" text "${text}")
  string(REPLACE ";" "," text "${text}")
  get_filename_component(base ${doc} DIRECTORY)
  string(REGEX MATCHALL ">\\([^)#: ]+[)#]" links "${text}")
  foreach(link IN LISTS links)
    string(REGEX REPLACE "^>\\(([^)#]+)[)#]$" "\\1" target "${link}")
    if(base)
      set(target "${base}/${target}")
    endif()
    get_filename_component(target ${target} ABSOLUTE BASE_DIR ${unpacked})
    if(NOT EXISTS ${target})
      string(APPEND failures "${doc} links to ${link}, which the package does not hold\n")
    endif()
  endforeach()
  string(REGEX MATCHALL "`(examples|docs|x86|x64)[/\\][^` ]+`" paths "${text}")
  foreach(path IN LISTS paths)
    string(REGEX REPLACE "^`(.*)`$" "\\1" target "${path}")
    string(REPLACE "\\" "/" target "${target}")
    if(NOT EXISTS ${unpacked}/${target})
      string(APPEND failures "${doc} names ${path}, which the package does not hold\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "${zip}:\n${failures}")
endif()
list(LENGTH held count)
message("${zip}: ${count} files, complete")
