#include "records/formats/stream_input.hpp"

#include <cstring>

#include "records/base/error.hpp"
#include "records/base/file_io.hpp"
#include "records/base/standard_streams.hpp"

namespace ecgtool {

bool is_stream_input(const std::string& path) { return stream_descriptor(path, 0).has_value(); }

StreamContent stream_content(const std::string& path) {
    const InputFile file(path);
    char head[8] = {};
    const std::size_t got = file.read_at(0, head, sizeof head);
    if (got == 8 && std::memcmp(head, "0       ", 8) == 0) return StreamContent::edf;
    if (got == 8 && std::memcmp(head, "\xff" "BIOSEMI", 8) == 0) return StreamContent::bdf;
    if (got == 8 && std::memcmp(head, "ECGPACK\x1a", 8) == 0) return StreamContent::container;
    return StreamContent::other;
}

void refuse_stream_input(const std::string& path, StreamContent content) {
    if (content == StreamContent::container) {
        throw Error(path + ": holds a packed file; unpack restores it");
    }
    throw Error(path + ": holds no EDF or BDF file; a WFDB record (a header and a signal file) cannot be read "
                       "from a stream: name the record, or give --raw for raw samples");
}

} // namespace ecgtool
