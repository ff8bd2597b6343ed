# Fails when the machine code of BIN holds a fused multiply-add: the program
# is built with -ffp-contract=off so that every product is rounded before
# it is added (the inversion and the sums give the same bits on every
# machine and in every vector width).  Run as
#   cmake -DOBJDUMP=objdump -DBIN=file -P NoFusedMultiplyAdd.cmake
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${BIN} OUTPUT_VARIABLE code RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${BIN}")
endif()
string(REGEX MATCHALL "[^\n]*\tvfn?m(add|sub)[^\n]*" fused "${code}")
list(LENGTH fused n)
if(n GREATER 0)
  list(GET fused 0 first)
  message(FATAL_ERROR "${BIN}: ${n} fused multiply-add instructions, the first: ${first}")
endif()
message(STATUS "${BIN}: no fused multiply-add")
