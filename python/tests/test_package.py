"""What the installed package carries for users and type checkers."""

import inspect
import re
from pathlib import Path

import ecgdsp
from support import REPO


def test_version_is_the_projects():
    project = re.search(r"project\(ecgdsp\s+VERSION\s+([0-9.]+)", (REPO / "CMakeLists.txt").read_text()).group(1)
    assert ecgdsp.__version__ == project


def test_every_public_name_has_a_docstring_and_a_stub():
    package = Path(ecgdsp.__file__).parent
    assert (package / "py.typed").exists()
    stub = (package / "_ecgdsp.pyi").read_text()
    for name in ecgdsp.__all__:
        if name == "__version__":
            continue
        obj = getattr(ecgdsp, name)
        assert obj.__doc__ and obj.__doc__.strip(), name
        assert re.search(rf"^(def|class) {name}\b", stub, re.M), name
        if inspect.isclass(obj):
            for member, value in vars(obj).items():
                if not member.startswith("_"):
                    assert value.__doc__ and value.__doc__.strip(), f"{name}.{member}"
                    assert re.search(rf"def {member}\b|^    {member}:", stub, re.M), f"{name}.{member}"
