"""The package's reading function: ecgtool's readers over any source that
_sources makes local."""

from . import _ecgdsp
from ._sources import local_input, messages_naming


def read(path, leads=None, *, allow_outside=False, start=None, stop=None, quiet=False):
    """read(path, leads=None, *, allow_outside=False, start=None, stop=None, quiet=False)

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
        directory) are fetched with it, each in one request. Bytes and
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

    Returns
    -------
    Recording

    Raises
    ------
    OSError
        FileNotFoundError, PermissionError, ... naming the path, or OSError
        with errno EIO for a file that is not a valid recording (a truncated
        container too).
    ImportError
        For a URL where fsspec, or the client its scheme needs, is missing.
    """
    with local_input(path, start, stop, allow_outside) as (local, replace), messages_naming(replace):
        return _ecgdsp.read(local, leads, allow_outside=allow_outside, start=start, stop=stop, quiet=quiet)
