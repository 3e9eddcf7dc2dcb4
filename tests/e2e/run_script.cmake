# Runs one script through the standin program and compares its standard output with the expected text.
# A script <name>.mel may have a sequel <name>.fresh, run by a second standin process once the first ran
# cleanly (scenes saved by the first, opened by a fresh host); the expected text is both outputs in turn.
# A <name>.opts beside the script holds options for the standin program ("--keep-going" lets a script show
# several refused commands, each followed by what it left unchanged).
get_filename_component(opts_dir ${SCRIPT} DIRECTORY)
get_filename_component(opts_name ${SCRIPT} NAME_WE)
set(options "")
if(EXISTS ${opts_dir}/${opts_name}.opts)
  file(READ ${opts_dir}/${opts_name}.opts options)
  string(STRIP "${options}" options)
  separate_arguments(options UNIX_COMMAND "${options}")
endif()
execute_process(COMMAND ${STANDIN} ${options} ${SCRIPT}
                WORKING_DIRECTORY ${BUILD_DIR}
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
get_filename_component(script_dir ${SCRIPT} DIRECTORY)
get_filename_component(script_name ${SCRIPT} NAME_WE)
if(rc STREQUAL "0" AND EXISTS ${script_dir}/${script_name}.fresh)
  execute_process(COMMAND ${STANDIN} ${script_dir}/${script_name}.fresh
                  WORKING_DIRECTORY ${BUILD_DIR}
                  OUTPUT_VARIABLE out2 ERROR_VARIABLE err2 RESULT_VARIABLE rc)
  string(APPEND out "${out2}")
  string(APPEND err "${err2}")
endif()
if(EXISTS ${EXPECTED})
  file(READ ${EXPECTED} expected)
else()
  set(expected "")
endif()
get_filename_component(dir ${SCRIPT} DIRECTORY)
get_filename_component(name ${SCRIPT} NAME_WE)
set(expected_rc 0)
if(EXISTS ${dir}/${name}.rc)
  file(READ ${dir}/${name}.rc expected_rc)
  string(STRIP "${expected_rc}" expected_rc)
endif()
if(NOT out STREQUAL expected OR NOT rc STREQUAL expected_rc)
  file(WRITE ${BUILD_DIR}/e2e_${name}.actual "${out}")
  message(FATAL_ERROR "script ${name}: exit ${rc} (expected ${expected_rc})\n--- stdout:\n${out}\n--- expected:\n${expected}\n--- stderr:\n${err}")
endif()
