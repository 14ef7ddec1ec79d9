// Wavelet packing of the records of a host record tree, and back.
#pragma once

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

int compress_ecg_packets(RecordNode* Root, double LP, double HP, int PPS, double* Zero, void* TP,
                         void* funk, StoreCallback Store);

int decompress_ecg_packets(RecordNode* Root, void* TP, void* funk, StoreCallback Store);

} // namespace ecgdsp
