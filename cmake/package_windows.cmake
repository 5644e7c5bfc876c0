# Puts the Windows release package together and zips it. Script mode:
#   cmake -DSOURCE_DIR=<repository> -DX86_DLL=<dll> -DX64_DLL=<dll>
#         -DX86_RUNNER=<ats-run.exe> -DX64_RUNNER=<ats-run.exe> -DSETTINGS=<ats.ini> -DSTAGE=<empty folder> -DZIP=<file.zip> -P package_windows.cmake
# The package is complete on its own: the INSTALL.md it holds refers only to
# files inside it.
foreach(var SOURCE_DIR X86_DLL X64_DLL X86_RUNNER X64_RUNNER SETTINGS STAGE ZIP)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "package_windows.cmake needs -D${var}=...")
  endif()
endforeach()
foreach(input ${X86_DLL} ${X64_DLL} ${X86_RUNNER} ${X64_RUNNER} ${SETTINGS})
  if(NOT EXISTS ${input})
    message(FATAL_ERROR "missing: ${input}")
  endif()
endforeach()

file(REMOVE_RECURSE ${STAGE})
file(MAKE_DIRECTORY ${STAGE}/x86 ${STAGE}/x64 ${STAGE}/docs ${STAGE}/examples)
file(COPY_FILE ${X86_DLL} ${STAGE}/x86/ats.dll)
file(COPY_FILE ${X64_DLL} ${STAGE}/x64/ats.dll)
file(COPY_FILE ${X86_RUNNER} ${STAGE}/x86/ats-run.exe)
file(COPY_FILE ${X64_RUNNER} ${STAGE}/x64/ats-run.exe)
file(COPY_FILE ${SETTINGS} ${STAGE}/ats.ini)
file(COPY_FILE ${SOURCE_DIR}/docs/install.md ${STAGE}/INSTALL.md)
foreach(guide route-authors-guide.md vehicle-authors-guide.md drivers-guide.md runner-reference.md)
  file(COPY_FILE ${SOURCE_DIR}/docs/${guide} ${STAGE}/docs/${guide})
endforeach()
# The example scenarios, the example routes where there are any, and the
# vehicle files.
file(GLOB scenarios ${SOURCE_DIR}/examples/*.toml)
file(COPY ${scenarios} DESTINATION ${STAGE}/examples)
foreach(dir routes vehicle)
  if(IS_DIRECTORY ${SOURCE_DIR}/examples/${dir})
    file(COPY ${SOURCE_DIR}/examples/${dir} DESTINATION ${STAGE}/examples)
  endif()
endforeach()

file(GLOB_RECURSE files RELATIVE ${STAGE} ${STAGE}/*)
list(SORT files)
get_filename_component(zip_dir ${ZIP} DIRECTORY)
file(MAKE_DIRECTORY ${zip_dir})
file(REMOVE ${ZIP})
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${ZIP} --format=zip ${files}
                WORKING_DIRECTORY ${STAGE} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "could not write ${ZIP}")
endif()
