# What differs between the Linux shared object and the Windows DLL.
if(WIN32)
  # Export table and import library: see the Windows build notes in README.md.
else()
  # Only the five functions (and the public exception types) are exported.
  target_link_options(ecgdsp PRIVATE -Wl,--no-undefined)
endif()
