#!/usr/bin/python3
"""The ROS 2 .msg files say what the IDL says: the same fields, in the same
order, of the same types, and the same constants. A field out of step would
garble every sample that a ROS 2 node reads.

  check-ros2-messages.py IDL_FILE MSG_DIR
"""
import os
import re
import sys

SCALARS = {"int8": "int8", "uint8": "uint8", "int16": "int16", "uint16": "uint16",
           "int32": "int32", "uint32": "uint32", "int64": "int64", "uint64": "uint64",
           "double": "float64", "float": "float32", "boolean": "bool"}


def ros_type(idl_type):
    """A member's type in ROS 2 spelling: a scalar, or a message of this
    package (an IDL struct name ends in an underscore, its message's not)."""
    if idl_type in SCALARS:
        return SCALARS[idl_type]
    if idl_type.endswith("_"):
        return idl_type[:-1]
    sys.exit("no ROS 2 spelling for IDL type " + idl_type)


def idl_types(text):
    """{struct name without the trailing underscore: [(type, name)]} and
    {struct name: [(type, NAME, value)]} from the IDL, in ROS 2 spelling."""
    text = re.sub(r"//[^\n]*", "", text)
    structs = {}
    for name, body in re.findall(r"struct\s+(\w+)_\s*\{(.*?)\};", text, re.S):
        fields = []
        for member in body.split(";"):
            member = re.sub(r"@\w+", "", member).strip()
            if not member:
                continue
            m = re.fullmatch(r"sequence<\s*(\w+)\s*,\s*(\d+)\s*>\s+(\w+)", member)
            if m:
                fields.append(("%s[<=%s]" % (ros_type(m[1]), m[2]), m[3]))
                continue
            m = re.fullmatch(r"string<\s*(\d+)\s*>\s+(\w+)", member)
            if m:
                fields.append(("string<=%s" % m[1], m[2]))
                continue
            m = re.fullmatch(r"(\w+)\s+(\w+)(?:\[(\d+)\])?", member)
            if not m:
                sys.exit("cannot read IDL member: " + member)
            fields.append((ros_type(m[1]) + ("[%s]" % m[3] if m[3] else ""), m[2]))
        structs[name] = fields
    constants = {}
    for name, body in re.findall(r"module\s+(\w+)_Constants\s*\{(.*?)\};", text, re.S):
        constants[name] = [(SCALARS[t], n, v) for t, n, v in
                           re.findall(r"const\s+(\w+)\s+(\w+)\s*=\s*(\w+)\s*;", body)]
    return structs, constants


def msg_file(path):
    fields, constants = [], []
    with open(path) as f:
        for line in f:
            line = line.split("#")[0].strip()
            if not line:
                continue
            m = re.fullmatch(r"(\S+)\s+(\w+)\s*=\s*(\S+)", line)
            if m:
                constants.append((m[1], m[2], m[3]))
            else:
                kind, name = line.split()
                fields.append((kind, name))
    return fields, constants


def main():
    idl, msg_dir = sys.argv[1], sys.argv[2]
    with open(idl) as f:
        structs, constants = idl_types(f.read())
    msgs = sorted(n[:-4] for n in os.listdir(msg_dir) if n.endswith(".msg"))
    failures = []
    if sorted(structs) != msgs:
        failures.append("types %s in the IDL, .msg files %s" % (sorted(structs), msgs))
    for name in structs:
        if name not in msgs:
            continue
        fields, msg_constants = msg_file(os.path.join(msg_dir, name + ".msg"))
        if fields != structs[name]:
            failures.append("%s: IDL %s\n  .msg %s" % (name, structs[name], fields))
        if msg_constants != constants.get(name, []):
            failures.append("%s constants: IDL %s, .msg %s" %
                            (name, constants.get(name, []), msg_constants))
    for failure in failures:
        print(failure)
    if not failures:
        print("%d message types agree" % len(structs))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
