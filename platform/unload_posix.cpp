// Release of the filter bank when the shared object is unloaded or the
// process exits: the static destructor of FilterBank frees the FIR states
// and the per-channel arrays. Nothing runs at load: static state is
// zero-initialised.
//
// No ELF destructor calls release_filter_bank() here: when a host has
// dlopen'ed the library and it is still loaded at exit (it stays loaded
// after dlclose, having a unique symbol), the static destructors run before
// the ELF destructors, and the release would free the arrays a second time.
#include "filter/filter_bank.hpp"
