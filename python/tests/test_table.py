"""The binding against the header: every function the header exports is in
the table with the same result and argument types and the header's comment
as its docstring, every structure has the header's fields and the
compiler's layout, and every constant of the header is in
quibolink.constants with the same value."""
import ctypes
import os
import re
import runpy

import pytest

import quibolink
from quibolink import _structs, _types, constants
from quibolink._functions import FUNCTIONS, MessageHandler

# The header's structure types and the package's.
STRUCTS = {"QuiboBaseStation": _structs.BaseStation, "QuiboLinkStats": _structs.LinkStats,
           "QuiboRobotStats": _structs.RobotStats, "QuiboRobotCommand": _structs.RobotCommand}

C_SCALARS = {
    "void": None, "int": ctypes.c_int, "double": ctypes.c_double,
    "signed char": ctypes.c_byte, "unsigned char": ctypes.c_ubyte,
    "unsigned int": ctypes.c_uint, "unsigned long long": ctypes.c_ulonglong,
    "const char *": ctypes.c_char_p,
    "QuiboMessageHandler": MessageHandler,
}


def test_the_message_handler_type_follows_the_header(header_text):
    result, params = re.search(r"typedef (\w+) \(\*QuiboMessageHandler\)\(([^)]*)\);",
                               header_text).groups()
    assert C_SCALARS[result] is MessageHandler._restype_
    assert [" ".join(p.split()[:-1]) for p in params.split(",")] == \
        ["const char", "int", "void"], "line, stream, context"
    assert MessageHandler._argtypes_ == (ctypes.c_char_p, ctypes.c_int, ctypes.c_void_p)


def declarations(header_text):
    """{name: (result, [(const, C type, is pointer)])} of the QUIBOLINK_API lines."""
    found = {}
    for result, name, params in re.findall(
            r"QUIBOLINK_API\s+([\w\s]+?\*?)\s*(\w+)\(([^)]*)\);", header_text):
        parsed = []
        for param in params.split(","):
            param = " ".join(param.split())
            if param in ("void", ""):
                continue
            m = re.fullmatch(r"(const )?([A-Za-z_ ]+?) ?(\*)?\s*\w+", param)
            assert m, f"cannot read parameter {param!r} of {name}"
            parsed.append((bool(m.group(1)), m.group(2), bool(m.group(3))))
        found[name] = (" ".join(result.split()), parsed)
    return found


def test_every_header_function_is_in_the_table_once(header_text):
    names = [entry[0] for entry in FUNCTIONS]
    assert len(names) == len(set(names)), "a function is listed twice"
    assert sorted(names) == sorted(declarations(header_text))


def test_result_and_argument_types_follow_the_header(header_text):
    wrong = []
    for name, restype, argtypes in FUNCTIONS:
        result, params = declarations(header_text)[name]
        if C_SCALARS[result] is not restype:
            wrong.append(f"{name}: result {result}")
        if len(params) != len(argtypes):
            wrong.append(f"{name}: {len(params)} parameters in the header")
            continue
        for position, ((const, ctype, pointer), argtype) in enumerate(zip(params, argtypes), 1):
            if pointer and ctype in STRUCTS and isinstance(argtype, _types.Array):
                ok = argtype.ctype is STRUCTS[ctype] and argtype.direction == _types.OUT
            elif pointer and ctype == "char":
                ok = argtype is ctypes.c_char_p and const
            elif pointer and ctype == "void":
                ok = argtype is ctypes.c_void_p
            elif pointer and ctype in STRUCTS:
                ok = (isinstance(argtype, type) and issubclass(argtype, ctypes._Pointer)
                      and argtype._type_ is STRUCTS[ctype])
            elif pointer:
                ok = (isinstance(argtype, _types.Array) and argtype.ctype is C_SCALARS[ctype]
                      and (argtype.direction == _types.IN) == const)
            else:
                ok = argtype is C_SCALARS[ctype]
            if not ok:
                wrong.append(f"{name}: argument {position} is {'const ' * const}{ctype}"
                             f"{' *' * pointer}, the table says {argtype!r}")
    assert not wrong


# The header's field types and the ctypes types that match them.
FIELD_TYPES = {"uint8_t": ctypes.c_uint8, "int8_t": ctypes.c_int8,
               "int32_t": ctypes.c_int32, "uint32_t": ctypes.c_uint32,
               "uint64_t": ctypes.c_uint64,
               "double": ctypes.c_double, "char": ctypes.c_char, "int": ctypes.c_int,
               "signed char": ctypes.c_byte, "unsigned char": ctypes.c_ubyte}


def header_structs(header_text):
    """{struct name: [(field, ctypes type)]} of the header's typedef structs."""
    found = {}
    for name, body in re.findall(r"typedef struct (\w+) {(.*?)} \1;", header_text, re.S):
        found[name] = []
        for ctype, field, length in re.findall(
                r"^\s*((?:un)?(?:signed )?\w+)\s+(\w+)(?:\[(\d+)\])?;", body, re.M):
            element = FIELD_TYPES[ctype]
            found[name].append((field, element * int(length) if length else element))
    return found


def test_structures_have_the_header_fields_and_types(header_text):
    in_header = header_structs(header_text)
    assert sorted(in_header) == sorted(STRUCTS)
    for name, struct in STRUCTS.items():
        assert [tuple(field) for field in struct._fields_] == in_header[name], name


def test_structures_have_the_compilers_layout(struct_layout):
    """Sizes and offsets as a C program compiled with the header sees them:
    a field of another width or alignment shows here."""
    checked = set()
    for name, struct in STRUCTS.items():
        assert ctypes.sizeof(struct) == struct_layout[name], f"sizeof({name})"
        for field, _ in struct._fields_:
            key = f"{name}.{field}"
            assert (getattr(struct, field).offset, getattr(struct, field).size) == \
                struct_layout[key], key
            checked.add(key)
        checked.add(name)
    assert checked == set(struct_layout), "the C program knows other fields"


def test_constants_match_the_header(header_text):
    in_header = {name: int(value, 0) for name, value in
                 re.findall(r"^#define QUIBO_(\w+) (0x[0-9A-Fa-f]+|\d+)\s*(?:/\*.*\*/)?$", header_text,
                            re.M)}
    in_package = {name: getattr(constants, name) for name in dir(constants) if name.isupper()}
    assert in_header, "no constants found in the header"
    assert in_package == in_header


def test_the_package_version_is_the_header_version(header_text):
    parts = [re.search(rf"^#define QUIBOLINK_VERSION_{part} (\d+)$", header_text, re.M).group(1)
             for part in ("MAJOR", "MINOR", "PATCH")]
    assert quibolink.__version__ == ".".join(parts)
    # pip's metadata takes it from there.
    with open(os.path.join(os.path.dirname(__file__), "..", "pyproject.toml")) as f:
        assert re.search(r'^version = {attr = "quibolink.__version__"}$', f.read(), re.M)


def test_the_header_docs_are_written_from_the_current_header(header_text):
    """python/tools/write_header_docs.py has been run since the header changed."""
    tool = os.path.join(os.path.dirname(__file__), "..", "tools", "write_header_docs.py")
    writer = runpy.run_path(tool)
    docs = writer["header_docs"](header_text)
    assert sorted(docs) == sorted(declarations(header_text))
    with open(os.path.join(os.path.dirname(quibolink.__file__), "_header_docs.py")) as f:
        assert f.read() == writer["module_text"](docs), "run python/tools/write_header_docs.py"


@pytest.mark.parametrize("platform, name", [
    ("linux", "libquibolink.so.1"), ("win32", "quibolink.dll"), ("cygwin", "quibolink.dll")])
def test_library_file_name_per_platform(platform, name):
    from quibolink import library_file_name
    assert library_file_name(platform) == name
