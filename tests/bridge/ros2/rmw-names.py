#!/usr/bin/python3
"""The IDL that `rosidl translate` makes of the ROS 2 .msg files, with the
type names that rmw_cyclonedds gives the messages on the wire: message
pkg/msg/Name is DDS type pkg::msg::dds_::Name_. The documentation comments
(@verbatim, which idlc skips) are left out.

  rmw-names.py PACKAGE IN_DIR OUT_DIR NAME...   (IN_DIR/msg/NAME.idl ->
                                                 OUT_DIR/PACKAGE/msg/NAME.idl)
"""
import os
import re
import sys


def without_verbatim(text):
    """The text without its @verbatim (...) annotations, strings and all."""
    out, i = [], 0
    for m in re.finditer(r"@verbatim\s*\(", text):
        if m.start() < i:
            continue
        out.append(text[i:m.start()])
        depth, j, quoted = 1, m.end(), False
        while depth:
            c = text[j]
            if quoted:
                if c == "\\":
                    j += 1
                elif c == '"':
                    quoted = False
            elif c == '"':
                quoted = True
            elif c == "(":
                depth += 1
            elif c == ")":
                depth -= 1
            j += 1
        i = j
    out.append(text[i:])
    return "".join(out)


def rmw_names(text, package, messages):
    text = without_verbatim(text)
    # References to the package's messages, nested ones included.
    for name in messages:
        text = re.sub(r"\b%s::msg::%s\b" % (package, name),
                      "%s::msg::dds_::%s_" % (package, name), text)
    # Each message's struct goes into module dds_, named with a trailing underscore.
    lines, out, inside = text.split("\n"), [], None
    for line in lines:
        m = re.fullmatch(r"(\s*)struct (\w+) \{", line)
        if m and m[2] in messages:
            inside = m[1]
            out.append("%smodule dds_ {" % inside)
            out.append("%sstruct %s_ {" % (inside, m[2]))
            continue
        out.append(line)
        if inside is not None and line == inside + "};":
            out.append("%s};  // module dds_" % inside)
            inside = None
    return "\n".join(out)


def main():
    package, in_dir, out_dir, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
    target = os.path.join(out_dir, package, "msg")
    os.makedirs(target, exist_ok=True)
    for name in names:
        with open(os.path.join(in_dir, "msg", name + ".idl")) as f:
            text = rmw_names(f.read(), package, names)
        with open(os.path.join(target, name + ".idl"), "w") as f:
            f.write(text)


if __name__ == "__main__":
    main()
