// Steps of the rebuilding of one record, shared with the tests.
#pragma once

namespace ecgdsp {

// block[8k + c] <- src[k] for k < count / 8.
void insert_channel(short* block, int count, int c, const short* src);

} // namespace ecgdsp
