# The 32-bit Windows DLL NolkRilmCOM.DLL: the same sources as the module elsewhere, with its resources
# compiled from NolkRilmCOM.rc and its exports named by NolkRilmCOM.def.

# The system's own type-library registration stands in for TypeLibrary.cpp here.
add_library(nolkrilm_registrar STATIC Registrar.cpp)
target_include_directories(nolkrilm_registrar PUBLIC ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(nolkrilm_registrar PUBLIC nolkrilm_platform)

# The type library, compiled from the same definition. widl finds the standard definitions (oaidl.idl)
# and the OLE type library stdole2.tlb in Wine's development files.
find_program(NOLKRILM_WIDL NAMES i686-w64-mingw32-widl widl REQUIRED)
set(NOLKRILM_WIDL_INCLUDE_DIR /usr/include/wine/wine/windows
    CACHE PATH "Folder of the standard .idl files (oaidl.idl)")
set(NOLKRILM_WIDL_LIBRARY_DIR /usr/lib/i386-linux-gnu/wine/i386-windows
    CACHE PATH "Folder of the standard OLE type library (stdole2.tlb)")
set(NOLKRILM_TYPELIB ${CMAKE_CURRENT_BINARY_DIR}/NolkRilmCOM.tlb)
add_custom_command(
    OUTPUT ${NOLKRILM_TYPELIB}
    COMMAND ${NOLKRILM_WIDL} --win32 -t -o ${NOLKRILM_TYPELIB} -I${NOLKRILM_WIDL_INCLUDE_DIR}
            -L${NOLKRILM_WIDL_LIBRARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/NolkRilmCOM.idl
    DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/NolkRilmCOM.idl
    COMMENT "Compiling the type library"
    VERBATIM)

set_source_files_properties(NolkRilmCOM.rc PROPERTIES
    OBJECT_DEPENDS "${NOLKRILM_TYPELIB};${CMAKE_CURRENT_SOURCE_DIR}/CoNolkRilmCom.rgs;${CMAKE_CURRENT_SOURCE_DIR}/NolkRilmCOM.manifest;${CMAKE_CURRENT_SOURCE_DIR}/resource.h"
    COMPILE_DEFINITIONS "NOLKRILM_VERSION_MAJOR=${PROJECT_VERSION_MAJOR};NOLKRILM_VERSION_MINOR=${PROJECT_VERSION_MINOR};NOLKRILM_VERSION_PATCH=${PROJECT_VERSION_PATCH};NOLKRILM_VERSION_TWEAK=${PROJECT_VERSION_TWEAK}")

# The module entry (DllMain) comes from NolkRilmCOM.cpp; the run time constructs every static object
# of the DLL before it and destroys them after it.
add_library(NolkRilmCOM SHARED
    ComModule.cpp
    CoNolkRilmCom.cpp
    WinApp.cpp
    WinResources.cpp
    NolkRilmCOM.cpp
    NolkRilmCOM.rc
    NolkRilmCOM.def)
set_target_properties(NolkRilmCOM PROPERTIES PREFIX "" SUFFIX ".DLL")
# The resource compiler finds the type library in the binary folder, the script and manifest here.
target_include_directories(NolkRilmCOM PRIVATE ${CMAKE_CURRENT_BINARY_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
target_link_libraries(NolkRilmCOM PRIVATE nolkrilm_registrar nolkrilm_engine nolkrilm_platform nolkrilm_com_api)
# The .def file names the exports undecorated; their symbols carry the standard call's decoration.
target_link_options(NolkRilmCOM PRIVATE -Wl,--enable-stdcall-fixup)

install(TARGETS NolkRilmCOM RUNTIME DESTINATION bin)
