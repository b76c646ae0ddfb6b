# The COM module's tests load the built module as a host does; the registrar's tests link it directly.
add_dependencies(test_comserver NolkRilmCOM)
target_link_libraries(test_comserver PRIVATE nolkrilm_registrar nolkrilm_com_api)
target_compile_definitions(test_comserver PRIVATE
    NOLKRILM_COM_MODULE="$<TARGET_FILE:NolkRilmCOM>"
    NOLKRILM_COMSERVER_SOURCE_DIR="${CMAKE_SOURCE_DIR}/src/comserver")
if(NOLKRILM_SANITIZE)
    target_compile_definitions(test_comserver PRIVATE NOLKRILM_COM_MODULE_STAYS_MAPPED)
endif()
