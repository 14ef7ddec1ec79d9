// The exported filter functions: thin wrappers over the internal layers.
#include "ecgdsp/ecgdsp.h"

#include "filter/fid_all.hpp"
#include "filter/filter_bank.hpp"
#include "filter/stream_block.hpp"
#include "platform/missing_buffer_report.hpp"

extern "C" {

// A whole-record call is handed no filter bank, whereas SetUpFilters and SetData below both pass
// process_bank.
ECGDSP_API int ECGDSP_CALL FIdAll(short int* Ecg, int Len, int Ch, int PPS, double LP, double HP,
                                  double FiltL, double* Zero, void* TP, void* funk) {
    return ecgdsp::fid_all(Ecg, Len, Ch, PPS, LP, HP, FiltL, Zero, TP, funk);
}

ECGDSP_API int ECGDSP_CALL SetUpFilters(double LP, double HP, int PPS, double FiltL, int Ch,
                                        double* Zero, int Mode) {
    // The bank is one object for the whole process, so what this call leaves in it is what every
    // later SetData call is given, whoever makes it.
    return ecgdsp::set_up_filters(ecgdsp::process_bank, LP, HP, PPS, FiltL, Ch, Zero, Mode);
}

ECGDSP_API int ECGDSP_CALL SetData(int Len, int DoLP, int DoHP, short int* Ecg, short int** RawBuf,
                                   short int** FiltBuf, int* Filled, int* Pos, int* Total,
                                   int BufLen) {
    // The callback captures nothing and ignores its pointer argument, so nullptr is enough as the
    // last argument.
    return ecgdsp::stream_block(ecgdsp::process_bank, Len, DoLP, DoHP, Ecg, RawBuf, FiltBuf, Filled,
                                Pos, Total, BufLen,
                                [](void*) { ecgdsp::report_saved_exception(); }, nullptr);
}

} // extern "C"
