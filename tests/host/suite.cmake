# The host's tests run the built nolkrilm, which finds the built module beside it.
add_dependencies(test_host nolkrilm NolkRilmCOM)
target_link_libraries(test_host PRIVATE nolkrilm_com_api)
target_compile_definitions(test_host PRIVATE
    NOLKRILM_HOST="$<TARGET_FILE:nolkrilm>"
    NOLKRILM_COM_MODULE="$<TARGET_FILE:NolkRilmCOM>"
    NOLKRILM_EXAMPLES_DIR="${CMAKE_SOURCE_DIR}/examples")
