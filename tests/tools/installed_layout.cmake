# Installs the build tree into PREFIX and runs the companion programs from
# there: each must find the korvan package under share/korvan/python.
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${err}")
endif()
if(NOT EXISTS ${PREFIX}/share/korvan/python/korvan/inp.py)
  message(FATAL_ERROR "the korvan package is not installed under share/korvan/python")
endif()
foreach(tool korvan-plot korvan-export)
  execute_process(COMMAND ${PREFIX}/bin/${tool} --help RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "usage: ${tool}")
    message(FATAL_ERROR "${tool} --help from the installed layout: status ${rc}\n${out}${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${PREFIX})
