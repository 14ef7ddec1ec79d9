"""The package's reading function: ecgtool's readers over any source that
_sources makes local."""

import warnings

from . import _ecgdsp, _edf_header
from ._sources import errors_naming, local_input, naming


def _read_one(local, replace, leads, allow_outside, start, stop, quiet):
    """A recording of the local input; what the reader notes warned as the
    caller of read's (naming the source)."""
    rec, notes = _ecgdsp._read_noted(local, leads, allow_outside, start, stop)
    if not quiet:
        for text in notes:
            warnings.warn(naming(text, replace), _ecgdsp.EcgdspWarning, stacklevel=3)
    return rec


def _edf_rates(path):
    """The indices of an EDF/BDF file's ordinary signals (its annotation
    signals left out) grouped by rate, in the order each rate first comes;
    None for a file that is not EDF/BDF."""
    with open(path, "rb") as f:
        head = f.read(256)
        count = _edf_header.signal_count(head)
        if count is None:
            return None
        h = _edf_header.parse(head + f.read(256 * count))
    if h is None:
        return None
    groups = {}
    index = 0
    for i, n in enumerate(h.per_record):
        if h.annotation_signal(i):
            continue
        groups.setdefault(n / h.duration if h.duration > 0 else n, []).append(index)
        index += 1
    return list(groups.values())


def _is_container(path):
    try:
        with open(path, "rb") as f:
            return f.read(8) == b"ECGPACK\x1a"
    except OSError:
        return False


def read(path, leads=None, *, allow_outside=False, start=None, stop=None, quiet=False, all_rates=False):
    """read(path, leads=None, *, allow_outside=False, start=None, stop=None, quiet=False, all_rates=False)

    Reads a recording with ecgtool's readers.

    Parameters
    ----------
    path : str, os.PathLike, URL, bytes or binary file-like object
        A WFDB record ("dir/100" or "dir/100.hea"), an EDF/EDF+ or BDF/BDF+
        file (by its extension), or a packed container (restored as
        ``ecgtool unpack`` restores it). A URL (``file://``, and where
        fsspec is installed ``https://``, ``s3://``... with their clients)
        names the same: a WFDB record's signal files, segments and the
        annotation files beside its header (where the store lists its
        directory; the listing is kept for the folder's other records) are
        fetched with it, each in one request. Bytes and
        file-like objects hold an EDF/BDF file or a packed container.
    leads : str or sequence of str or int, optional
        Leads by name or 0-based index, in that order; all when None.
    allow_outside : bool, optional
        Read signal files and segments that a WFDB header names outside its
        own directory (an absolute path, or ".." climbing out); refused by
        default (always for a remote record).
    start, stop : int, optional
        Frames ``start`` up to (not including) ``stop``, as a slice of
        ``samples`` (a ``stop`` past the end stops at the end); the start time
        and the annotations move with them.
    quiet : bool, optional
        No warnings of what the reader notes (otherwise each is an
        ``ecgdsp.EcgdspWarning``, for ``warnings.filterwarnings``).
    all_rates : bool, optional
        Every signal of an EDF/BDF file or a WFDB record (whose signals may
        have several samples per frame), as a list of Recordings, one per
        rate: first the one ``read`` gives (the rate of the first signal),
        then one for each other rate in the order the file first has it
        (``start`` and ``stop`` count frames of each). A packed container is
        a list of its one Recording. Takes no ``leads``.

    Returns
    -------
    Recording, or a list of them (``all_rates``). A file of annotations
    alone (an EDF+ file of none but annotation signals, a WFDB header of no
    signal) is a Recording of no leads and no frames holding them, as
    ecgtool reads it; ``start`` and ``stop`` are refused for one.

    Raises
    ------
    OSError
        FileNotFoundError, PermissionError, ... naming the path, or OSError
        with errno EIO for a file that is not a valid recording (a truncated
        container too).
    ImportError
        For a URL where fsspec, or the client its scheme needs, is missing.
    """
    if all_rates and leads is not None:
        raise ValueError("all_rates reads every signal: it takes no leads")
    with local_input(path, start, stop, allow_outside, quiet) as (local, replace), errors_naming(replace):
        if not all_rates:
            return _read_one(local, replace, leads, allow_outside, start, stop, quiet)
        if str(local).lower().endswith((".edf", ".bdf")):
            groups = _edf_rates(local)
        elif str(local).lower().endswith((".pack", ".ecgpack")) or _is_container(local):
            groups = None
        else:
            groups = _ecgdsp._wfdb_rates(local, allow_outside)
        if not groups or len(groups) == 1:
            return [_read_one(local, replace, None, allow_outside, start, stop, quiet)]
        # The notes of skipped signals say what the other recordings hold.
        first = _read_one(local, replace, groups[0], allow_outside, start, stop, quiet)
        return [first] + [_read_one(local, replace, g, allow_outside, start, stop, True) for g in groups[1:]]
