# Lookups of what the build takes from Debian's packages (scripts/install-deps
# holds their one list, by purpose). Whatever is missing stops the
# configuration with the package that provides it.
include_guard(GLOBAL)

# Stops with "WHAT not found: install Debian's PACKAGE ...".
function(ecgdsp_missing what package purpose)
  message(FATAL_ERROR "${what} not found: install Debian's ${package} "
          "(scripts/install-deps ${purpose} installs what is missing)")
endfunction()

# ecgdsp_require(VARIABLE WHAT PACKAGE PURPOSE): stops unless the variable
# (the result of a find_path, find_library or find_program) is set.
function(ecgdsp_require variable what package purpose)
  if(NOT ${variable})
    ecgdsp_missing("${what}" ${package} ${purpose})
  endif()
endfunction()

# ecgdsp_require_package(NAME PACKAGE PURPOSE [find_package arguments]):
# find_package NAME, stopping where it is not found. A macro: the package's
# variables are set in the caller's scope.
macro(ecgdsp_require_package _ecgdsp_name _ecgdsp_package _ecgdsp_purpose)
  find_package(${_ecgdsp_name} ${ARGN} QUIET)
  if(NOT ${_ecgdsp_name}_FOUND)
    ecgdsp_missing("CMake package ${_ecgdsp_name}" ${_ecgdsp_package} ${_ecgdsp_purpose})
  endif()
endmacro()
