# Builds one message file per kit source of SEEDS into CORPUS/seeds with the kit command KIT,
# and empties CORPUS/new, where the fuzzer puts what it finds.
file(REMOVE_RECURSE ${CORPUS})
file(MAKE_DIRECTORY ${CORPUS}/seeds ${CORPUS}/new)
file(GLOB sources ${SEEDS}/*.txt)
foreach(source ${sources})
  get_filename_component(name ${source} NAME_WE)
  execute_process(COMMAND ${KIT} build ${source} ${CORPUS}/seeds/${name}.MSG RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cannot build seed ${source}")
  endif()
endforeach()
