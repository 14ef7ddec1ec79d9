"""The fixed fields of an EDF/BDF header that the package itself needs: to
group signals by rate, and to tell where a data record lies in the file."""

from typing import List, NamedTuple, Optional

_MAGIC = (b"0       ", b"\xffBIOSEMI")
_ANNOTATION_LABELS = ("EDF Annotations", "BDF Annotations")


class EdfHeader(NamedTuple):
    bdf: bool
    header_bytes: int          # as the header gives it
    records: int               # data records (-1: not known)
    duration: float            # seconds of a data record
    labels: List[str]
    per_record: List[int]      # samples of each signal in a data record
    plus: bool                 # EDF+/BDF+ (the reserved field says so)

    @property
    def record_bytes(self):
        return sum(self.per_record) * (3 if self.bdf else 2)

    def annotation_signal(self, i):
        return self.labels[i] in _ANNOTATION_LABELS


def signal_count(head):
    """The signals that the first 256 bytes announce, or None where they are
    not an EDF/BDF header."""
    if len(head) < 256 or head[:8] not in _MAGIC:
        return None
    try:
        return int(head[252:256])
    except ValueError:
        return None


def parse(data) -> Optional[EdfHeader]:
    """The header at the start of data (at least 256 * (1 + signals) bytes),
    or None where its fields do not parse."""
    count = signal_count(data)
    if count is None or count < 0 or len(data) < 256 * (count + 1):
        return None
    fields = data[256 : 256 * (count + 1)]
    try:
        at = 216 * count
        return EdfHeader(
            bdf=data[:8] == _MAGIC[1],
            header_bytes=int(data[184:192]),
            records=int(data[236:244]),
            duration=float(data[244:252]),
            labels=[fields[16 * i : 16 * i + 16].decode("latin-1").strip() for i in range(count)],
            per_record=[int(fields[at + 8 * i : at + 8 * i + 8]) for i in range(count)],
            plus=data[192:196] in (b"EDF+", b"BDF+"),
        )
    except ValueError:
        return None
