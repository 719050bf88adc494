#!/usr/bin/env python3
"""Checks TARQEN.dll against the generated export list.

Usage: check-dll-exports.py OBJDUMP TARQEN.dll ExportNames.txt

From `objdump -p`: the export directory names TARQEN.dll with ordinal base 1;
it holds exactly the listed names at their ordinals; names of one entry share
one address and different entries have different addresses; the DLL imports
only system DLLs (no mingw run-time DLL).
"""

import re
import subprocess
import sys

SYSTEM_DLLS = re.compile(r"^(kernel32|msvcrt|ucrtbase|setupapi|advapi32|user32|api-ms-win-[\w-]+)\.dll$", re.I)


def parse(dump):
    """Returns (dll name, ordinal base, {index: rva}, {name: index}, [imported DLL])."""
    dll_name = re.search(r"^Name\s+\S+\s+(\S+)$", dump, re.M)
    base = re.search(r"^Ordinal Base\s+(\d+)$", dump, re.M)
    addresses = {int(i): int(rva, 16) for i, rva in re.findall(r"^\s*\[\s*(\d+)\] \+base\[\s*\d+\] ([0-9a-f]+) Export RVA$", dump, re.M)}
    names_part = dump.split("[Ordinal/Name Pointer] Table", 1)
    names = {}
    if len(names_part) == 2:
        for index, name in re.findall(r"^\s*\[\s*(\d+)\] (\S+)$", names_part[1].split("\n\n", 1)[0], re.M):
            names[name] = int(index)
    imports = re.findall(r"^\s*DLL Name: (\S+)$", dump, re.M)
    return (dll_name and dll_name.group(1), base and int(base.group(1)), addresses, names, imports)


def check(dump, listed):
    dll_name, base, addresses, names, imports = parse(dump)
    errors = []
    if dll_name != "TARQEN.dll":
        errors.append(f"export directory names {dll_name!r}, not 'TARQEN.dll'")
    if base != 1:
        errors.append(f"ordinal base {base}, not 1")
    expected = {name: ordinal for ordinal, name, _ in listed}
    for name in sorted(set(names) ^ set(expected)):
        errors.append(f"{name}: {'exported but not listed' if name in names else 'listed but not exported'}")
    rva_of_entry = {}
    for ordinal, name, entry in listed:
        if name not in names:
            continue
        if names[name] + (base or 0) != ordinal:
            errors.append(f"{name}: ordinal {names[name] + (base or 0)}, not {ordinal}")
        rva = addresses.get(names[name], 0)
        if rva_of_entry.setdefault(entry, rva) != rva:
            errors.append(f"{name}: not at the address of {entry}")
    used = [rva for rva in rva_of_entry.values()]
    if len(set(used)) != len(used):
        errors.append("two entry points share an address")
    unnamed = [i for i, rva in addresses.items() if rva and i not in names.values()]
    if unnamed:
        errors.append(f"exports without a name at indexes {unnamed}")
    for dll in imports:
        if not SYSTEM_DLLS.match(dll):
            errors.append(f"imports {dll}, which is not a system DLL")
    return errors


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    dump = subprocess.run([argv[1], "-p", argv[2]], check=True, capture_output=True, text=True).stdout
    listed = []
    for line in open(argv[3]).read().splitlines():
        ordinal, name, entry = line.split()
        listed.append((int(ordinal), name, entry))
    errors = check(dump, listed)
    for error in errors:
        print(f"check-dll-exports: {error}", file=sys.stderr)
    if errors:
        sys.exit(1)
    print(f"check-dll-exports: {len(listed)} names OK")


if __name__ == "__main__":
    main(sys.argv)
