# The load tests drive the built COM module as a host does.
add_dependencies(test_robustness NolkRilmCOM)
target_link_libraries(test_robustness PRIVATE nolkrilm_com_api)
target_compile_definitions(test_robustness PRIVATE NOLKRILM_COM_MODULE="$<TARGET_FILE:NolkRilmCOM>")
