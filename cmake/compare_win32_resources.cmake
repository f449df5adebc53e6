# Writes the resource script and icon afresh and compares them byte for
# byte with the checked-in ones (see win32_resources.cmake).
file(REMOVE_RECURSE ${FRESH})
file(MAKE_DIRECTORY ${FRESH})
execute_process(COMMAND ${TOOL} ${RESOURCE_H} ${FRESH} RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "win32_resources failed: ${result}")
endif()
foreach(name plaudo.rc plaudo-relay.rc plaudo.ico)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${FRESH}/${name} ${CHECKED_IN}/${name}
                  RESULT_VARIABLE differs)
  if(differs)
    message(FATAL_ERROR "platform/win32/${name} is not what resources/ describes: "
                        "run `cmake --build <build> --target win32_resources_update` and commit the result")
  endif()
endforeach()
