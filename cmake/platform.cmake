# What differs between the Linux shared object and the Windows DLL.
if(WIN32)
  # Export table and import library: see docs/windows.md.
  # ecgdsp.dll (no "lib" prefix) with the export table of the .def file and
  # libecgdsp.dll.a, the import library for MinGW hosts.
  target_sources(ecgdsp PRIVATE ${PROJECT_SOURCE_DIR}/platform/ecgdsp.def)
  set_target_properties(ecgdsp PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
  target_link_libraries(ecgdsp PRIVATE user32)
  # Hosts (Borland ones among them) call with a stack aligned to 4 bytes only;
  # functions that need more realign it themselves.
  target_compile_options(ecgdsp_flags INTERFACE -mincoming-stack-boundary=2)
  # The GCC and C++ run times as DLLs (see cmake/mingw-i686.cmake): exceptions
  # cross from ecgdsp.dll into the host only through one shared run time.
  # PUBLIC: a host linking ecgdsp::ecgdsp needs the same to catch them.
  target_link_options(ecgdsp PUBLIC -shared-libgcc)
  # The run-time DLLs, where the compiler finds them: the one place that
  # locates them, for the install and for the executables of the build.
  set(ECGDSP_MINGW_RUNTIME_DLLS)
  foreach(_dll libgcc_s_dw2-1.dll libstdc++-6.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${_dll}
                    OUTPUT_VARIABLE _path OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${_path}" OR NOT EXISTS "${_path}")
      ecgdsp_missing("MinGW run-time DLL ${_dll}" g++-mingw-w64-i686 windows)
    endif()
    get_filename_component(_path "${_path}" REALPATH)
    list(APPEND ECGDSP_MINGW_RUNTIME_DLLS "${_path}")
  endforeach()
  # What ships beside ecgdsp.dll (bin/): the three run-time DLLs; the import
  # library goes to lib/, the headers to include/. "cmake --install" puts
  # them under a prefix, the "package" target into a zip archive.
  include(GNUInstallDirs)
  install(FILES ${ECGDSP_MINGW_RUNTIME_DLLS} DESTINATION ${CMAKE_INSTALL_BINDIR})
  if(PROJECT_IS_TOP_LEVEL)
    set(CPACK_GENERATOR ZIP)
    set(CPACK_PACKAGE_FILE_NAME "ecgdsp-${PROJECT_VERSION}-win32")
    set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
    include(CPack)
  endif()
  # Copies the run-time DLLs beside an executable of the build, so that it
  # starts (under Wine or on Windows) straight from the build tree.
  # Before the link, so that it is in place when test discovery runs it.
  function(ecgdsp_runtime_beside target)
    add_custom_command(TARGET ${target} PRE_LINK
                       COMMAND ${CMAKE_COMMAND} -E copy_if_different ${ECGDSP_MINGW_RUNTIME_DLLS}
                               $<TARGET_FILE_DIR:${target}>
                       VERBATIM)
  endfunction()
else()
  # Only the five functions (and the public exception types) are exported.
  target_link_options(ecgdsp PRIVATE -Wl,--no-undefined
                      -Wl,--version-script=${PROJECT_SOURCE_DIR}/platform/ecgdsp.map)
  set_property(TARGET ecgdsp APPEND PROPERTY LINK_DEPENDS ${PROJECT_SOURCE_DIR}/platform/ecgdsp.map)
  # The exception types' type information is public; as GNU unique symbols
  # it would keep the library from ever being unloaded by dlclose.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(ecgdsp_objects PRIVATE -fno-gnu-unique)
  endif()
endif()
