# Sources of the library, by layer.
set(ECGDSP_API_SOURCES
  api/exports_filter.cpp
  api/exports_records.cpp)
set(ECGDSP_DSP_SOURCES
  dsp/biquad.cpp
  dsp/moving_sum_notch.cpp
  dsp/boxcar_highpass.cpp
  dsp/code_path.cpp
  dsp/det_math.cpp
  dsp/dot.cpp
  dsp/fir.cpp
  dsp/fir_group.cpp
  dsp/linear_phase_taps.cpp
  dsp/tap_count.cpp
  dsp/wavelet.cpp)
set(ECGDSP_FILTER_SOURCES
  filter/baseline_pass.cpp
  filter/diagnostic_filters.cpp
  filter/diagnostic_plan.cpp
  filter/fid_all.cpp
  filter/filter_bank.cpp
  filter/filter_presets.cpp
  filter/group_pass.cpp
  filter/response_check.cpp
  filter/stream_block.cpp)
set(ECGDSP_COMPRESS_SOURCES
  compress/compress_records.cpp
  compress/reconstruct_records.cpp
  compress/record_nodes.cpp)
set(ECGDSP_PLATFORM_SOURCES platform/missing_buffer_report.cpp)
# The load hook is Windows' DllMain; elsewhere the static destructor of the
# filter bank releases it at unload (filter/filter_bank.hpp).
if(WIN32)
  set(ECGDSP_LOAD_SOURCES api/dllmain_win32.cpp)
else()
  set(ECGDSP_LOAD_SOURCES)
endif()

set(ECGDSP_SOURCES ${ECGDSP_API_SOURCES} ${ECGDSP_DSP_SOURCES} ${ECGDSP_FILTER_SOURCES}
    ${ECGDSP_COMPRESS_SOURCES} ${ECGDSP_PLATFORM_SOURCES})


# dot.cpp calls the vector helpers of dsp/dot_kernel.hpp outside that
# header; no 256-bit vector crosses a file boundary, so the ABI note does
# not apply.
set_source_files_properties(dsp/dot.cpp PROPERTIES COMPILE_OPTIONS -Wno-psabi)
