// Wavelet packing of the records of a host record tree, and back.
#pragma once

#include "ecgdsp/ecgdsp.h"

namespace ecgdsp {

int compress_ecg_packets(RecordNode* root, double lp, double hp, int pps, double* zero, void* TP,
                         void* funk, StoreCallback store);

int decompress_ecg_packets(RecordNode* root, void* TP, void* funk, StoreCallback store);

} // namespace ecgdsp
