// Releases the filter bank when the shared object is unloaded or the process
// exits. Nothing runs at load: static state is zero-initialised.
#include "filter/filter_bank.hpp"

namespace {

__attribute__((destructor)) void ecgdsp_unload() { ecgdsp::release_filter_bank(); }

} // namespace
