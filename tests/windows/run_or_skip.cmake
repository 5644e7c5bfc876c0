# Runs a Windows test program under its emulator, or reports the test as
# skipped where the emulator cannot start at all: 32-bit Wine needs a kernel
# that runs 32-bit x86 programs, natively or through qemu's user-mode
# emulation (scripts/setup.sh registers it where needed). The test sets
# SKIP_REGULAR_EXPRESSION to "SKIPPED: ".
#   cmake -DEMULATOR=<wine> -DPROGRAM=<program.exe> "-DARGS=<arg>;..."
#         [-DBITS=32 "-DEMULATED_ARGS=<arg>;..."] -P run_or_skip.cmake
# EMULATED_ARGS replace ARGS for a 32-bit program where 32-bit x86 programs
# run emulated: there every Wine process starts in about a minute and a half
# and runs many times slower, and the emulator's own memory grows with every
# library loaded.
execute_process(COMMAND ${EMULATOR} --version RESULT_VARIABLE rc OUTPUT_QUIET ERROR_QUIET)
if(NOT rc EQUAL 0)
  message("SKIPPED: ${EMULATOR} cannot run on this machine (${rc})")
  return()
endif()

# A binfmt_misc entry takes precedence over the kernel's own ELF loader, so
# an enabled qemu-i386 entry means every 32-bit x86 program is emulated.
set(emulated OFF)
set(binfmt /proc/sys/fs/binfmt_misc)
if(BITS EQUAL 32 AND DEFINED EMULATED_ARGS AND EXISTS ${binfmt}/qemu-i386)
  file(READ ${binfmt}/status status)
  file(READ ${binfmt}/qemu-i386 entry)
  if(status MATCHES "^enabled" AND entry MATCHES "^enabled")
    set(emulated ON)
  endif()
endif()
if(emulated)
  message("32-bit x86 programs run under qemu-i386 here: ${EMULATED_ARGS}")
  set(ARGS ${EMULATED_ARGS})
endif()

execute_process(COMMAND ${EMULATOR} ${PROGRAM} ${ARGS} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGS} failed: ${rc}")
endif()
