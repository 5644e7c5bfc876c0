# Runs CMD (a list) and checks its exit code and, as regular expressions, its
# standard output and standard error; EXPECT_NO_OUT: a regular expression
# standard output must not match.
execute_process(COMMAND ${CMD} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL EXPECT_RC)
  message(FATAL_ERROR "exit code ${rc}, expected ${EXPECT_RC}\nstdout:\n${out}\nstderr:\n${err}")
endif()
if(DEFINED EXPECT_OUT AND NOT out MATCHES "${EXPECT_OUT}")
  message(FATAL_ERROR "stdout does not match '${EXPECT_OUT}':\n${out}")
endif()
if(DEFINED EXPECT_ERR AND NOT err MATCHES "${EXPECT_ERR}")
  message(FATAL_ERROR "stderr does not match '${EXPECT_ERR}':\n${err}")
endif()
if(DEFINED EXPECT_NO_OUT AND out MATCHES "${EXPECT_NO_OUT}")
  message(FATAL_ERROR "stdout matches '${EXPECT_NO_OUT}':\n${out}")
endif()
