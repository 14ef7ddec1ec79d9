"""What the installed package carries for users and type checkers."""

import ast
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


def _parameters(args):
    """(name, kind, default) of an ast.arguments, defaults as literals ("?" where not one)."""

    def literal(node):
        try:
            return ast.literal_eval(node)
        except ValueError:
            return "?"

    positional = args.posonlyargs + args.args
    defaults = [None] * (len(positional) - len(args.defaults)) + args.defaults
    out = [(a.arg, "positional", None if d is None else literal(d)) for a, d in zip(positional, defaults)]
    if args.vararg:
        out.append((args.vararg.arg, "*", None))
    out += [(a.arg, "keyword", None if d is None else literal(d)) for a, d in zip(args.kwonlyargs, args.kw_defaults)]
    if args.kwarg:
        out.append((args.kwarg.arg, "**", None))
    return [p for p in out if p[0] != "self"]


def _module_parameters(obj, name):
    """Parameters as the module gives them: its text signature, else its docstring's first line."""
    try:
        text = str(inspect.signature(obj))
    except (ValueError, TypeError):
        first = (obj.__doc__ or "").splitlines()[0] if obj.__doc__ else ""
        match = re.match(rf"{re.escape(name)}\((.*)\)(\s*->.*)?$", first)
        assert match, f"{name}: no signature in its docstring ({first!r})"
        text = f"({match.group(1)})"
    return _parameters(ast.parse(f"def f{text}: pass").body[0].args)


def _stub_tree():
    return ast.parse((Path(ecgdsp.__file__).parent / "_ecgdsp.pyi").read_text())


def test_the_stub_names_what_the_module_has():
    stub = {n.name: n for n in _stub_tree().body if isinstance(n, (ast.FunctionDef, ast.ClassDef))}
    public = {n for n in dir(ecgdsp._ecgdsp) if not n.startswith("_")}
    assert set(stub) == public
    assert public == set(ecgdsp.__all__) - {"__version__"}
    for name, node in stub.items():
        if not isinstance(node, ast.ClassDef):
            continue
        cls = getattr(ecgdsp, name)
        members = {n.name for n in node.body if isinstance(n, ast.FunctionDef)}
        members |= {n.target.id for n in node.body if isinstance(n, ast.AnnAssign)}
        own = {m for m in vars(cls) if not m.startswith("__") or m in members}
        assert {m for m in members if not m.startswith("__") or m == "__init__"} <= own | {"__init__"}, name
        assert {m for m in own if not m.startswith("_")} <= members, name


def test_every_stub_signature_matches_the_module():
    checked = 0
    for node in _stub_tree().body:
        if isinstance(node, ast.FunctionDef):
            assert _parameters(node.args) == _module_parameters(getattr(ecgdsp, node.name), node.name), node.name
            checked += 1
        elif isinstance(node, ast.ClassDef):
            cls = getattr(ecgdsp, node.name)
            for member in node.body:
                if not isinstance(member, ast.FunctionDef) or member.decorator_list:
                    continue  # properties carry no parameters
                if member.name in ("__bytes__", "__len__", "__repr__", "__getstate__", "__setstate__", "__reduce__"):
                    continue  # Python's own protocol methods
                where = f"{node.name}.{member.name}"
                assert _parameters(member.args) == _module_parameters(getattr(cls, member.name), member.name), where
                checked += 1
    assert checked
