#!/usr/bin/env python3
"""Writes quibolink/_header_docs.py: each exported function's declaration
and comment as quibolink.h has them, for the docstrings of the C functions.
Run it after changing the header; the package's tests fail until then.

    write_header_docs.py [HEADER [OUTPUT]]"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_HEADER = os.path.join(HERE, "..", "..", "lib", "include", "quibolink.h")
DEFAULT_OUTPUT = os.path.join(HERE, "..", "quibolink", "_header_docs.py")

# A doc comment (one that holds no other comment's end) right before a declaration.
DECLARATION = re.compile(r"/\*\*((?:(?!\*/).)*)\*/\s*QUIBOLINK_API\s+([^;]*\([^)]*\));", re.S)


def header_docs(header_text):
    """{function name: "declaration\\n\\ncomment"} in the header's order."""
    docs = {}
    for comment, declaration in DECLARATION.findall(header_text):
        declaration = " ".join(declaration.split()).replace("( ", "(")
        name = re.search(r"(\w+)\(", declaration).group(1)
        lines = [re.sub(r"^\s*\* ?", "", line).rstrip() for line in comment.strip().splitlines()]
        docs[name] = declaration + "\n\n" + "\n".join(lines).strip()
    return docs


def module_text(docs):
    out = ['"""Written by python/tools/write_header_docs.py from quibolink.h: each',
           'function\'s declaration and comment, the docstrings of the C functions."""',
           "", "DOCS = {"]
    for name, text in docs.items():
        out.append(f"    {name!r}: {text!r},")
    out.append("}")
    return "\n".join(out) + "\n"


def main(argv):
    header = argv[1] if len(argv) > 1 else DEFAULT_HEADER
    output = argv[2] if len(argv) > 2 else DEFAULT_OUTPUT
    with open(header) as f:
        text = module_text(header_docs(f.read()))
    with open(output, "w") as f:
        f.write(text)


if __name__ == "__main__":
    main(sys.argv)
