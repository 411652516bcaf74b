# Runs the fuzzer for SECONDS on a copy of the seeds in WORK.
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/corpus ${WORK}/artifacts)
file(GLOB seeds ${SEEDS}/*)
file(COPY ${seeds} DESTINATION ${WORK}/corpus)
execute_process(COMMAND ${FUZZER} ${WORK}/corpus -max_total_time=${SECONDS} -max_len=2048 -timeout=30
                        -print_final_stats=1 -artifact_prefix=${WORK}/artifacts/
                RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the runtime fuzzer failed (${result}); the input is in ${WORK}/artifacts")
endif()
