"""The Python examples of the docs run as written: every fenced block whose
info string is `python` in README.md and docs/*.md, the blocks of a page in turn in one
namespace (a later block may use what an earlier one made), with `ecgdsp`
and `numpy as np` imported as the pages take them to be. A block that
cannot run here (it fetches from the network, it names a file of the
reader's) says so on its fence: ```python no-run. Each page runs in a
folder of its own beside a `shared` that is the recordings beside the
repository, so that `../shared/data/100` is record 100 as in the docs, and
with the `out/` folder the README's first steps make."""

import contextlib
import io
import re

import numpy as np
import pytest

import ecgdsp
from support import REPO, SHARED_DATA, need

DOCS = REPO / "docs"
FENCE = re.compile(r"^```(\w[^\n]*)\n(.*?)^```$", re.S | re.M)


def python_blocks(text):
    """(line, source, runs) of each fenced python block of a page."""
    out = []
    for m in FENCE.finditer(text):
        words = m.group(1).split()
        if words[0] != "python":
            continue
        out.append((text.count("\n", 0, m.start()) + 1, m.group(2), "no-run" not in words[1:]))
    return out


def test_blocks_are_found_with_their_marks():
    page = "a\n```python\nx = 1\n```\n\n```sh\nls\n```\n```python no-run\nfetch()\n```\n"
    assert python_blocks(page) == [(2, "x = 1\n", True), (9, "fetch()\n", False)]


PAGES = [REPO / "README.md", *sorted(DOCS.glob("*.md"))]
RUN = [p.relative_to(REPO).as_posix() for p in PAGES if any(run for _, _, run in python_blocks(p.read_text()))]


@pytest.mark.parametrize("page", RUN)
def test_python_examples_of_the_docs_run(page, tmp_path, monkeypatch):
    blocks = [(line, source) for line, source, run in python_blocks((REPO / page).read_text()) if run]
    if any("../shared" in source for _, source in blocks):
        need(SHARED_DATA.is_dir(), f"recordings {SHARED_DATA}")
        (tmp_path / "shared").symlink_to(SHARED_DATA.parent, target_is_directory=True)
    work = tmp_path / "work"
    (work / "out").mkdir(parents=True)
    monkeypatch.chdir(work)
    monkeypatch.setenv("MPLBACKEND", "Agg")
    namespace = {"__name__": "__docs__", "ecgdsp": ecgdsp, "np": np}
    for line, source in blocks:
        printed = io.StringIO()
        try:
            with contextlib.redirect_stdout(printed):
                exec(compile(source, f"{page}:{line}", "exec"), namespace)
        except Exception as e:  # the page and line of the block in the failure
            pytest.fail(f"{page}, the block at line {line}: {type(e).__name__}: {e}\n{source}")
