#!/usr/bin/env python3
"""Generates the export artefacts from the export list and the public header.

Usage: gen-exports.py EXPORT_LIST TARQEN_H OUTPUT_DIR

An operation is exported once TARQEN.h declares it; the outputs name only those:
  TARQEN.def       Windows module definition (names, ordinals, aliases)
  VBEntries.cpp    the VB forwarding entries
  tarqen.map       Linux version script: the exported names, nothing else
  aliases.ld       Linux linker script: each alias at the address of its entry
  ExportNames.txt  "ordinal name entry", one exported name a line, for the checks
  ExportTable.h    every name of the list with its ordinal, form and entry, for the tests
"""

import re
import sys
from pathlib import Path

FORMS = {"VB": "VB", "_": "_", "plain": ""}  # form -> name prefix
FORM_ENUM = {"VB": "VB", "_": "Underscore", "plain": "Plain"}


class ListError(Exception):
    pass


def read_list(path):
    """Returns (name, first ordinal, forms, operation) for each line of the list."""
    lines = []
    for number, text in enumerate(Path(path).read_text().splitlines(), 1):
        fields = text.split("#", 1)[0].split()
        if not fields:
            continue
        if len(fields) not in (3, 4) or not fields[1].isdigit():
            raise ListError(f"{path}:{number}: expected 'Name FirstOrdinal Forms [Operation]'")
        forms = fields[2].split(",")
        if any(form not in FORMS for form in forms):
            raise ListError(f"{path}:{number}: unknown form in '{fields[2]}'")
        operation = fields[3] if len(fields) == 4 else fields[0]
        lines.append((fields[0], int(fields[1]), forms, operation))
    return lines


def read_declarations(path):
    """Returns {name: (result type, parameter text, argument names)} of the TARQEN_API declarations."""
    text = Path(path).read_text()
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    text = "\n".join(line for line in text.splitlines() if not line.lstrip().startswith("#"))
    declarations = {}
    pattern = r"\bTARQEN_API\s+([\w\s\*]+?)\s*\b(\w+)\s*\(([^;]*)\)\s*;"
    for result, name, params in re.findall(pattern, text):
        params = " ".join(params.split())
        declarations[name] = (" ".join(result.split()), params, argument_names(name, params))
    return declarations


def argument_names(operation, params):
    if params in ("", "void"):
        return []
    names = []
    for param in split_params(params):
        pointer = re.search(r"\(\s*\*\s*(\w+)\s*\)", param)  # function pointer: R (*name)(...)
        plain = re.search(r"(\w+)\s*(\[[^\]]*\]\s*)*$", param)
        name = pointer.group(1) if pointer else plain.group(1) if plain else None
        if name is None or len(param.split()) < 2 and not pointer:
            raise ListError(f"TARQEN.h: a parameter of {operation} has no name: '{param}'")
        names.append(name)
    return names


def split_params(params):
    parts, depth, current = [], 0, ""
    for char in params:
        depth += char in "(["
        depth -= char in ")]"
        if char == "," and depth == 0:
            parts.append(current.strip())
            current = ""
        else:
            current += char
    parts.append(current.strip())
    return parts


def expand(lines, declarations):
    """Returns (name, ordinal, form, operation, entry, exported) for every name of the list."""
    listed = {name for name, _, _, _ in lines}
    for name in declarations:
        if name not in listed:
            raise ListError(f"TARQEN.h declares {name}, which the export list does not name")
    names = []
    for name, first, forms, operation in lines:
        if operation not in declarations and name in declarations:
            raise ListError(f"TARQEN.h declares {name}, a name of {operation}, but not {operation}")
        for offset, form in enumerate(forms):
            entry = "VB" + operation if form == "VB" else operation
            names.append((FORMS[form] + name, first + offset, form, name, entry, operation in declarations))
    return names


def module_definition(exported):
    lines = ['LIBRARY "TARQEN.dll"', "EXPORTS"]
    for name, ordinal, _, _, entry, _ in exported:
        lines.append(f"    {name} @{ordinal}" if name == entry else f"    {name} = {entry} @{ordinal}")
    return lines


def vb_entries(exported, declarations):
    lines = [
        "// Generated from the export list and TARQEN.h. Each VB entry calls its",
        "// operation with its arguments unchanged and returns its result unchanged.",
        "#include <TARQEN.h>",
        "",
    ]
    for name, _, form, _, entry, _ in exported:
        if form != "VB" or name != entry:
            continue
        operation = entry[len("VB"):]
        result, params, args = declarations[operation]
        lines.append(f'TARQEN_API {result} {entry}({params or "void"}) {{')
        lines.append(f"    return {operation}({', '.join(args)});")
        lines.append("}")
        lines.append("")
    return lines


def version_script(exported):
    return ["{", "  global:"] + [f"    {name};" for name, *_ in exported] + ["  local: *;", "};"]


def alias_script(exported):
    return [f"{name} = {entry};" for name, _, _, _, entry, _ in exported if name != entry]


def export_names(exported):
    return [f"{ordinal} {name} {entry}" for name, ordinal, _, _, entry, _ in exported]


def export_table(names):
    lines = [
        "// Generated from the export list and TARQEN.h: every name of the list.",
        "#pragma once",
        "",
        "#include <cstdint>",
        "",
        "enum class TExportForm { VB, Underscore, Plain };",
        "",
        "struct TExportName {",
        "    const char* Name;",
        "    uint32_t Ordinal;",
        "    TExportForm Form;",
        "    const char* Operation;  // the operation name of its line in the list",
        "    const char* Entry;      // the symbol whose address it is exported at",
        "    bool Exported;          // TARQEN.h declares its operation",
        "};",
        "",
        "inline constexpr TExportName ExportTable[] = {",
    ]
    for name, ordinal, form, operation, entry, exported in names:
        flag = "true" if exported else "false"
        lines.append(f'    {{"{name}", {ordinal}, TExportForm::{FORM_ENUM[form]}, "{operation}", "{entry}", {flag}}},')
    lines.append("};")
    return lines


def write_if_changed(path, lines):
    text = "\n".join(lines) + "\n"
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    try:
        declarations = read_declarations(argv[2])
        names = sorted(expand(read_list(argv[1]), declarations), key=lambda n: n[1])
    except ListError as error:
        sys.exit(f"gen-exports: {error}")
    exported = [n for n in names if n[5]]
    out = Path(argv[3])
    out.mkdir(parents=True, exist_ok=True)
    write_if_changed(out / "TARQEN.def", module_definition(exported))
    write_if_changed(out / "VBEntries.cpp", vb_entries(exported, declarations))
    write_if_changed(out / "tarqen.map", version_script(exported))
    write_if_changed(out / "aliases.ld", alias_script(exported))
    write_if_changed(out / "ExportNames.txt", export_names(exported))
    write_if_changed(out / "ExportTable.h", export_table(names))


if __name__ == "__main__":
    main(sys.argv)
