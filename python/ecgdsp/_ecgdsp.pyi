import datetime
import os
from typing import Any, BinaryIO, Callable, Dict, List, Literal, Optional, Sequence, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

_Samples = npt.NDArray[np.int16]
_Zero = Union[float, Sequence[float]]
_Progress = Optional[Callable[[str], object]]
_Path = Union[str, "os.PathLike[str]"]
# What read takes: a path, a URL, bytes or a binary file-like object.
_Source = Union[str, "os.PathLike[str]", bytes, bytearray, memoryview, BinaryIO]
_Annotation = Tuple[float, Optional[float], str]
# By annotator: structured arrays of sample, time, symbol, subtype, chan, num, aux, duration.
_Annotations = Dict[str, npt.NDArray[np.void]]

class EcgdspWarning(UserWarning): ...

def lowpass_taps(n_taps: int, cutoff: float) -> npt.NDArray[np.float64]: ...
@overload
def filter_record(
    x: _Samples,
    fs: Optional[int] = None,
    lp: float = 40.0,
    hp: float = 0.5,
    fir_seconds: float = 0.2,
    zero: Optional[_Zero] = None,
    baseline: bool = True,
    progress: _Progress = None,
    out: Optional[_Samples] = None,
    preset: Optional[str] = None,
    notch: Optional[int] = None,
    harmonics: int = 1,
    zero_phase: bool = False,
) -> _Samples: ...
@overload
def filter_record(
    x: "Recording",
    fs: Optional[int] = None,
    lp: float = 40.0,
    hp: float = 0.5,
    fir_seconds: float = 0.2,
    zero: Optional[_Zero] = None,
    baseline: bool = True,
    progress: _Progress = None,
    out: Optional[_Samples] = None,
    preset: Optional[str] = None,
    notch: Optional[int] = None,
    harmonics: int = 1,
    zero_phase: bool = False,
) -> "Recording": ...
def check_response(
    preset: Optional[str] = None,
    notch: Optional[int] = None,
    harmonics: int = 1,
    zero_phase: bool = False,
    stream: bool = False,
    fs: int = 500,
    lp: float = 40.0,
    hp: float = 0.5,
    fir_seconds: float = 0.2,
    curve: bool = False,
) -> Dict[str, Any]: ...
def filter_presets() -> List[Dict[str, Any]]: ...
def prd(reference: _Samples, x: _Samples) -> float: ...
def prdn(reference: _Samples, x: _Samples) -> float: ...
def pack(
    block: Union[_Samples, "Recording"],
    fs: Optional[int] = None,
    lp: float = 40.0,
    hp: float = 0.5,
    zero: Optional[_Zero] = 0.0,
    filtered: bool = False,
    progress: _Progress = None,
    baseline: bool = True,
) -> bytes: ...
def unpack(packed: Union[bytes, bytearray, memoryview], progress: _Progress = None) -> _Samples: ...

class StreamFilter:
    def __init__(
        self,
        fs: int,
        channels: int,
        lp: float = 40.0,
        hp: float = 0.5,
        fir_seconds: float = 0.2,
        zero: _Zero = 0.0,
        mode: int = 0,
        preset: Optional[str] = None,
        notch: Optional[int] = None,
        harmonics: int = 1,
        baseline: bool = True,
    ) -> None: ...
    def process(self, block: Union[_Samples, "Recording"], lowpass: bool = True, baseline: bool = True) -> _Samples: ...
    def finish(self) -> _Samples: ...
    @property
    def delay(self) -> int: ...
    @property
    def fs(self) -> int: ...
    @property
    def channels(self) -> int: ...

class Recording:
    def __init__(
        self,
        samples: _Samples,
        fs: int,
        leads: Optional[Union[str, Sequence[str]]] = None,
        gain: Union[float, Sequence[float]] = 200.0,
        adc_zero: Optional[Union[int, Sequence[int]]] = None,
        units: Optional[Union[str, Sequence[str]]] = None,
        start: Optional[datetime.datetime] = None,
        annotations: Optional[Union[_Annotations, Sequence[_Annotation]]] = None,
        name: str = "recording",
        *,
        zero: Optional[Union[int, Sequence[int]]] = None,
    ) -> None: ...
    samples: Union[_Samples, npt.NDArray[np.int32]]
    name: str
    @property
    def gaps(self) -> npt.NDArray[np.bool_]: ...
    @property
    def fs(self) -> int: ...
    @property
    def frames(self) -> int: ...
    @property
    def leads(self) -> List[str]: ...
    @property
    def gain(self) -> List[float]: ...
    @property
    def adc_zero(self) -> List[int]: ...
    @property
    def zero(self) -> List[int]: ...  # deprecated: adc_zero
    @property
    def baseline(self) -> List[int]: ...
    @property
    def units(self) -> List[str]: ...
    @property
    def start(self) -> Optional[datetime.datetime]: ...
    @property
    def annotations(self) -> _Annotations: ...
    @annotations.setter
    def annotations(self, value: Optional[Union[_Annotations, Sequence[_Annotation]]]) -> None: ...
    def physical(self, dtype: Any = "float64") -> npt.NDArray[np.floating[Any]]: ...
    def datetimes(self) -> npt.NDArray[np.datetime64]: ...
    @property
    def time(self) -> npt.NDArray[np.float64]: ...
    @property
    def comments(self) -> List[str]: ...
    def __getstate__(self) -> Tuple[Any, ...]: ...
    def __setstate__(self, state: Tuple[Any, ...]) -> None: ...

class PackedRecording:
    def __init__(self, data: Union[bytes, bytearray, memoryview]) -> None: ...
    def __bytes__(self) -> bytes: ...
    def __len__(self) -> int: ...
    @property
    def nbytes(self) -> int: ...
    @property
    def records(self) -> int: ...
    @property
    def frames(self) -> int: ...
    @property
    def fs(self) -> int: ...
    @property
    def leads(self) -> List[str]: ...
    @property
    def source(self) -> str: ...
    def write(self, path: _Path) -> None: ...
    def quality(self, recording: Recording) -> Tuple[float, float]: ...

@overload
def read(
    path: _Source,
    leads: Optional[Union[str, Sequence[Union[str, int]]]] = None,
    *,
    allow_outside: bool = False,
    start: Optional[int] = None,
    stop: Optional[int] = None,
    quiet: bool = False,
    all_rates: Literal[False] = False,
) -> Recording: ...
@overload
def read(
    path: _Source,
    leads: None = None,
    *,
    allow_outside: bool = False,
    start: Optional[int] = None,
    stop: Optional[int] = None,
    quiet: bool = False,
    all_rates: bool = False,
) -> Union[Recording, List[Recording]]: ...
def from_physical(
    values: npt.ArrayLike,
    fs: int,
    gain: Union[float, Sequence[float]] = 200.0,
    adc_zero: Union[int, Sequence[int]] = 0,
    leads: Optional[Union[str, Sequence[str]]] = None,
    units: Optional[Union[str, Sequence[str]]] = None,
    start: Optional[datetime.datetime] = None,
    annotations: Optional[Union[_Annotations, Sequence[_Annotation]]] = None,
    name: str = "recording",
) -> Recording: ...
def read_annotations(
    record: _Path, annotator: Optional[str] = None
) -> Union[npt.NDArray[np.void], _Annotations]: ...
def write(recording: Recording, path: _Path, format: Optional[str] = None, wfdb_format: int = 16) -> str: ...
def pack_recording(
    recording: Recording,
    lp: float = 40.0,
    hp: float = 0.5,
    seconds: float = 10.0,
    zero: Optional[_Zero] = None,
    container_version: int = 6,
    level: Optional[int] = None,
    lossless: bool = False,
    *,
    threads: Optional[int] = None,
) -> PackedRecording: ...
def unpack_recording(
    packed: Union[PackedRecording, bytes, bytearray, memoryview], *, threads: Optional[int] = None
) -> Recording: ...
def read_packed(path: _Path, *, threads: Optional[int] = None) -> PackedRecording: ...
