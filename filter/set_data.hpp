// Streaming block filtering through the process-wide filter bank.
#pragma once

namespace ecgdsp {

// Filters one acquired block into the host's ring buffers. Catches every
// failure; returns 0.
int set_data(int Len, int DoLP, int DoHP, const short* Ecg, short** RawBuf, short** FiltBuf,
             int* Filled, int* Pos, int* Total, int BufLen);

} // namespace ecgdsp
