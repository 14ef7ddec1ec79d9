"""ecgdsp for NumPy: the library's exact filters and 4:1 packing of ECG records.

Samples are ``int16`` arrays of shape ``(frames, channels)``. Every function
releases the GIL while the library works, so calls on different arrays and
objects run in parallel on several threads.
"""

from ._ecgdsp import (
    EcgdspWarning,
    PackedRecording,
    Recording,
    StreamFilter,
    __version__,
    check_response,
    filter_presets,
    filter_record,
    from_physical,
    lowpass_taps,
    pack,
    pack_recording,
    prd,
    prdn,
    read_annotations,
    read_packed,
    unpack,
    unpack_recording,
    write,
)
from ._reading import read

__all__ = [
    "EcgdspWarning",
    "PackedRecording",
    "Recording",
    "StreamFilter",
    "__version__",
    "check_response",
    "filter_presets",
    "filter_record",
    "from_physical",
    "lowpass_taps",
    "pack",
    "pack_recording",
    "prd",
    "prdn",
    "read",
    "read_annotations",
    "read_packed",
    "unpack",
    "unpack_recording",
    "write",
]
