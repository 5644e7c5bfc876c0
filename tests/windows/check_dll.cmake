cmake_policy(SET CMP0057 NEW)
# Checks a built ats.dll with objdump: it exports exactly the sixteen entry
# points under their plain names, and imports only Windows system DLLs (the
# compiler's runtime is linked in statically) and no TLS index allocation. In the 32-bit DLL every entry
# point returns popping exactly the argument bytes of the host's __stdcall
# prototype, the hidden result pointer of Elapse included.
#   cmake -DOBJDUMP=<objdump> -DDLL=<ats.dll> -DBITS=<4|8> -P check_dll.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${DLL}")
endif()

# Export names: the lines of the [Ordinal/Name Pointer] Table, "[  n] Name".
string(FIND "${out}" "[Ordinal/Name Pointer] Table" at)
if(at EQUAL -1)
  message(FATAL_ERROR "no export table in ${DLL}")
endif()
string(SUBSTRING "${out}" ${at} -1 table)
string(REGEX MATCHALL "\n\t\\[ *[0-9]+\\] [^\n]+" lines "${table}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^\n\t\\[ *[0-9]+\\] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(SORT names)
set(expected DoorClose DoorOpen Elapse GetPluginVersion HornBlow Initialize KeyDown KeyUp Load
    Dispose SetBeaconData SetBrake SetPower SetReverser SetSignal SetVehicleSpec)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported: ${names}\nexpected: ${expected}")
endif()

# Imports: every "DLL Name:" must be a Windows system DLL.
string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${out}")
set(allowed kernel32.dll msvcrt.dll)
foreach(line IN LISTS imports)
  string(REGEX REPLACE "^DLL Name: " "" dll "${line}")
  string(TOLOWER "${dll}" dll_lower)
  if(NOT dll_lower IN_LIST allowed)
    message(FATAL_ERROR "${DLL} imports ${dll}, which a Windows machine need not have")
  endif()
endforeach()
if(NOT imports)
  message(FATAL_ERROR "no import table in ${DLL}")
endif()

# No thread-local storage index: the compiler's thread runtime takes one at
# every load and never gives it back, and a process has only 1,088 of them.
if(out MATCHES "[ \t]TlsAlloc\n")
  message(FATAL_ERROR "${DLL} imports TlsAlloc: the compiler's thread runtime is linked in")
endif()

if(BITS EQUAL 4)
  # Bytes each callee pops: the decorated sizes of the module-definition
  # file, and for Elapse 40 bytes of VehicleState, two pointers and the
  # hidden pointer to the HandleCommand it returns.
  set(pops_GetPluginVersion 0)
  set(pops_Load 0)
  set(pops_Dispose 0)
  set(pops_SetVehicleSpec 20)
  set(pops_Initialize 4)
  set(pops_Elapse 52)
  set(pops_SetPower 4)
  set(pops_SetBrake 4)
  set(pops_SetReverser 4)
  set(pops_KeyDown 4)
  set(pops_KeyUp 4)
  set(pops_HornBlow 4)
  set(pops_DoorOpen 0)
  set(pops_DoorClose 0)
  set(pops_SetSignal 4)
  set(pops_SetBeaconData 16)

  string(REGEX MATCH "ImageBase[\t ]+([0-9a-fA-F]+)" _ "${out}")
  set(image_base ${CMAKE_MATCH_1})
  # Export address table: "[  i] +base[  o] <rva> Export RVA".
  string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-fA-F]+ Export RVA" eat "${out}")
  foreach(entry IN LISTS eat)
    string(REGEX MATCH "^\\[ *([0-9]+)\\] \\+base\\[ *[0-9]+\\] ([0-9a-fA-F]+)" _ "${entry}")
    set(rva_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
  endforeach()
  # Name table: "[  i] Name", i indexing the export address table.
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^\n\t\\[ *([0-9]+)\\] (.+)$" _ "${line}")
    set(index ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    math(EXPR start "0x${image_base} + 0x${rva_${index}}" OUTPUT_FORMAT HEXADECIMAL)
    math(EXPR stop "${start} + 0x2000" OUTPUT_FORMAT HEXADECIMAL)
    execute_process(
      COMMAND ${OBJDUMP} -d --no-show-raw-insn --start-address=${start} --stop-address=${stop} ${DLL}
      OUTPUT_VARIABLE code RESULT_VARIABLE rc)
    # The first return instruction of the function; all of them pop alike.
    string(REGEX MATCH "\t(ret|retl)( +\\$0x[0-9a-f]+)?" ret "${code}")
    if(NOT ret)
      message(FATAL_ERROR "no return instruction found in ${name}")
    endif()
    set(popped 0)
    if(CMAKE_MATCH_2)
      string(REGEX REPLACE "^ +\\$" "" imm "${CMAKE_MATCH_2}")
      math(EXPR popped "${imm}")
    endif()
    if(NOT popped EQUAL pops_${name})
      message(FATAL_ERROR "${name} pops ${popped} bytes of arguments, the host passes ${pops_${name}}")
    endif()
  endforeach()
  message(STATUS "every entry point pops the argument bytes of its __stdcall prototype")
endif()

message(STATUS "exports: ${names}")
message(STATUS "imports: ${imports}")
