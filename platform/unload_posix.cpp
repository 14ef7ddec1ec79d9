// Release of the filter bank when the shared object is unloaded or the
// process exits: the static destructor of FilterBank frees the FIR states
// and the per-channel arrays. Nothing runs at load: static state is
// zero-initialised.
//
// No ELF destructor calls release_filter_bank() here: when the library was
// dlopen'ed and is still loaded at exit, the static destructors run before
// the ELF destructors, and the release would free the arrays a second time.
#include "filter/filter_bank.hpp"
