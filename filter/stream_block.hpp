// Streaming block filtering through a filter bank.
#pragma once

#include "filter/filter_bank.hpp"

namespace ecgdsp {

// What a call does where a ring buffer or the block is missing: SetData
// shows the platform's report; a host with a bank of its own passes its own
// function (called with context) or null for none.
using MissingBufferReport = void (*)(void* context);

// Filters one acquired block through bank into the host's ring buffers.
// Catches every failure; returns 0.
int stream_block(FilterBankState& bank, int len, int do_lp, int do_hp, const short* ecg,
                 short** raw_buf, short** filt_buf, int* filled, int* pos, int* total, int buf_len,
                 MissingBufferReport report, void* context);

} // namespace ecgdsp
