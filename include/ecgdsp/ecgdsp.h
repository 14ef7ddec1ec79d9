/*
 * ecgdsp: signal processing for ECG recording and review hosts.
 *
 * Five C functions: a process-wide streaming filter bank (SetUpFilters,
 * SetData), whole-record filtering in place (FIdAll) and 4:1 wavelet packing
 * of the records of a host record tree (CompressEcgPackets,
 * DeCompressEcgPackets). All use the C calling convention; all calls must be
 * serialised by the host.
 *
 * Failures leave the functions as C++ exceptions (std::bad_alloc and the
 * types of ecgdsp/exceptions.hpp, which this header includes for C++); only
 * SetData catches everything and returns 0. A C host must therefore only pass
 * arguments that cannot fail.
 */
#ifndef ECGDSP_ECGDSP_H
#define ECGDSP_ECGDSP_H

#include "ecgdsp/version.h"

#if defined(_WIN32)
#define ECGDSP_CALL __cdecl
#if defined(ECGDSP_BUILDING)
/* The export table comes from platform/ecgdsp.def: _FIdAll, _SetUpFilters,
 * _SetData, _CompressEcgPackets, _DeCompressEcgPackets, nothing else. */
#define ECGDSP_API
#else
#define ECGDSP_API __declspec(dllimport)
#endif
#else
#define ECGDSP_CALL
#if defined(ECGDSP_BUILDING)
#define ECGDSP_API __attribute__((visibility("default")))
#else
#define ECGDSP_API
#endif
#endif

#ifdef __cplusplus
extern "C" {
#endif

struct RecordNode;

/* Progress report: the host's context and a NUL-terminated text that is
 * valid only during the call. Called only when both the context and the
 * callback are non-null. */
typedef void(ECGDSP_CALL* ProgressCallback)(void* TP, char* text);

/* Receives a record's new block (packed or restored); the host copies it
 * into the node. The block is freed by the library when the call returns. */
typedef void(ECGDSP_CALL* StoreCallback)(struct RecordNode* node, short int* data, int bytes);

/* Child list of a record node: Count items, read in order. Lists are
 * owned and built by the host (see ecgdsp/record_tree.hpp for C++ hosts). */
typedef struct RecordList {
    int Count;
    int Capacity;
    struct RecordNode** Items;
} RecordList;

#define ECGDSP_NAME_SIZE 64

/* A record's "Data" block holds this many interleaved channels, and the
 * packer filters an unmarked record with a low-pass FIR of this length in
 * seconds before packing it. */
#define ECGDSP_RECORD_CHANNELS 8
#define ECGDSP_RECORD_FIR_SECONDS 0.2

/* The host's record-tree node. The library reads Name, DataLen, DataBuf,
 * AttrText and Children, appends to AttrText in place (the host keeps room
 * for the token, one blank and the NUL) and writes AttrLen after it. */
typedef struct RecordNode {
    char Name[ECGDSP_NAME_SIZE];
    int DataLen;          /* bytes in DataBuf; 0 = no block */
    int AttrLen;          /* length of AttrText without the NUL */
    void* DataBuf;        /* DataLen bytes */
    char* AttrText;       /* NUL-terminated, never null */
    RecordList* Children; /* never null; empty for a leaf */
} RecordNode;

/* Filters Len interleaved samples of Ch channels in place. Returns 1. */
ECGDSP_API int ECGDSP_CALL FIdAll(short int* Ecg, int Len, int Ch, int PPS, double LP, double HP,
                                  double FiltL, double* Zero, void* TP, void* funk);

/* (Re)builds the process-wide streaming filter bank. Returns 1. */
ECGDSP_API int ECGDSP_CALL SetUpFilters(double LP, double HP, int PPS, double FiltL, int Ch,
                                        double* Zero, int Mode);

/* Filters one acquired block into the host's raw and filtered ring
 * buffers. Catches every failure; returns 0. */
ECGDSP_API int ECGDSP_CALL SetData(int Len, int DoLP, int DoHP, short int* Ecg, short int** RawBuf,
                                   short int** FiltBuf, int* Filled, int* Pos, int* Total,
                                   int BufLen);

/* Packs the "Data" block of every record (direct child of Root) 4:1 and
 * hands it to Store. Returns 1. */
ECGDSP_API int ECGDSP_CALL CompressEcgPackets(struct RecordNode* Root, double LP, double HP, int PPS,
                                              double* Zero, void* TP, void* funk,
                                              StoreCallback Store);

/* Rebuilds full-length blocks from packed ones and hands them to Store.
 * Returns 1. */
ECGDSP_API int ECGDSP_CALL DeCompressEcgPackets(struct RecordNode* Root, void* TP, void* funk,
                                                StoreCallback Store);

#ifdef __cplusplus
} /* extern "C" */

#include "ecgdsp/exceptions.hpp"

/* The bounds-checked indexed read of a child list. */
inline RecordNode* ListItem(const RecordList* list, int index) {
    if (index < 0 || index >= list->Count) throw EListError(index);
    return list->Items[index];
}

#endif /* __cplusplus */

#endif /* ECGDSP_ECGDSP_H */
