// The exported record-tree functions: thin wrappers over the internal layers.
#include "ecgdsp/ecgdsp.h"

#include "compress/packets.hpp"

extern "C" {

// Store gets a block a quarter of the record's byte count, freed after Store returns, so the host
// must copy it. A null Root returns 1 without any Store call.
ECGDSP_API int ECGDSP_CALL CompressEcgPackets(RecordNode* Root, double LP, double HP, int PPS,
                                              double* Zero, void* TP, void* funk,
                                              StoreCallback Store) {
    return ecgdsp::compress_ecg_packets(Root, LP, HP, PPS, Zero, TP, funk, Store);
}

ECGDSP_API int ECGDSP_CALL DeCompressEcgPackets(RecordNode* Root, void* TP, void* funk,
                                                StoreCallback Store) {
    // Store gets four times the packed bytes: 20000 become 80000.
    return ecgdsp::decompress_ecg_packets(Root, TP, funk, Store);
}

} // extern "C"
