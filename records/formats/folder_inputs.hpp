// The recordings of a folder, for commands that take a folder as input.
#pragma once

#include <string>
#include <vector>

namespace ecgtool {

// The inputs under folder and its subfolders, in name order: every WFDB
// record (by its header, the segments of a multi-segment record left to
// it) and every file whose extension names a format read from files
// (EDF, BDF); with `packed`, the files whose first bytes are a packed
// container instead. Paths are folder + "/" + the path below it; a WFDB
// record is named without its header's extension. Error when folder cannot
// be listed.
std::vector<std::string> inputs_in_folder(const std::string& folder, bool packed);

} // namespace ecgtool
