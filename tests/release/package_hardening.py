#!/usr/bin/env python3
"""Reads each PE file of the unpacked release as Windows would, and checks what the
build promises of it:
  - address space layout randomisation, no execution from data and NO_SEH; for
    the DLLs also their fixed preferred base; for pcxconv.exe the 4 GiB of a
    large-address-aware program and TERMINAL_SERVER_AWARE;
  - no section both writable and executable, and base relocations present;
  - no time in the file header, the export directory or the resource directory;
  - imports only from the allowed system DLLs, of exactly the allowed functions
    where a list names them, and exactly the expected exports;
  - for the DLLs, that nothing but their own entry routine runs at load: it is the
    image's entry point, and there is no TLS directory and no constructor or
    destructor in the lists that the linker makes;
  - the stack canary in use: the code calls the check's failure routine, whose
    address the symbols package gives;
  - .gnu_debuglink naming BINARY.debug of the symbols package with its CRC, and
    that debug file describing the same sections.

  package_hardening.py PACKAGE_FOLDER SYMBOLS_FOLDER NAME:IMAGE_BASE:IMPORTS:EXPORTS...
IMAGE_BASE is hex or "any"; IMPORTS a comma list of DLL names (any function of
theirs) or of DLL!FUNCTION (of a DLL named so, exactly those functions); EXPORTS a
comma list of NAME@ORDINAL (or empty).
"""
import os
import struct
import sys
import zlib

IMAGE_FILE_LARGE_ADDRESS_AWARE = 0x0020
IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE = 0x0040
IMAGE_DLLCHARACTERISTICS_NX_COMPAT = 0x0100
IMAGE_DLLCHARACTERISTICS_NO_SEH = 0x0400
IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE = 0x8000
IMAGE_SCN_MEM_EXECUTE = 0x20000000
IMAGE_SCN_MEM_WRITE = 0x80000000
EXPORT, IMPORT, RESOURCE, RELOCATIONS, TLS = 0, 1, 2, 5, 9  # data directory entries
IMPORT_BY_ORDINAL = 0x80000000
CALL_REL32 = 0xE8
CANARY_FAILURE = "___stack_chk_fail"
DLL_ENTRY_ROUTINE = "_DllEntryPoint@12"  # common/dll_entry.cpp
# The linker's lists of constructors and destructors: each starts with -1 and ends
# with 0, which a start-up code would run; a DLL without one must have none.
LINKER_LISTS = ("___CTOR_LIST__", "___DTOR_LIST__")
EMPTY_LINKER_LIST = struct.pack("<iI", -1, 0)


class Pe:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.data = f.read()
        data = self.data
        header = struct.unpack_from("<I", data, 0x3C)[0]
        if data[header:header + 4] != b"PE\0\0":
            raise ValueError(f"{path}: not a PE file")
        (self.machine, sections, self.time, self.symbols_at, self.symbol_count, optional_size,
         self.characteristics) = struct.unpack_from("<HHIIIHH", data, header + 4)
        optional = header + 24
        self.entry_point = struct.unpack_from("<I", data, optional + 16)[0]
        self.image_base = struct.unpack_from("<I", data, optional + 28)[0]
        self.image_size = struct.unpack_from("<I", data, optional + 56)[0]
        self.dll_characteristics = struct.unpack_from("<H", data, optional + 70)[0]
        directory_count = struct.unpack_from("<I", data, optional + 92)[0]
        self.directories = [struct.unpack_from("<II", data, optional + 96 + 8 * i) for i in range(directory_count)]
        table = optional + optional_size
        self.strings_at = self.symbols_at + 18 * self.symbol_count
        self.sections = []
        for i in range(sections):
            raw_name, size, address, raw_size, raw_at = struct.unpack_from("<8sIIII", data, table + 40 * i)
            flags = struct.unpack_from("<I", data, table + 40 * i + 36)[0]
            self.sections.append((self.name(raw_name), address, size, raw_at, raw_size, flags))

    def name(self, raw):
        """A section or symbol name: inline, or "/N" (or four zero bytes and an offset,
        for symbols) into the string table that follows the symbol table."""
        if raw.startswith(b"/"):
            return self.string(int(raw[1:].rstrip(b"\0")))
        if raw[:4] == bytes(4) and len(raw) == 8:
            return self.string(struct.unpack_from("<I", raw, 4)[0])
        return raw.rstrip(b"\0").decode()

    def string(self, offset):
        start = self.strings_at + offset
        return self.data[start:self.data.index(b"\0", start)].decode()

    def section(self, name):
        return next((s for s in self.sections if s[0] == name), None)

    def at(self, rva):
        """The file offset of an address relative to the image base."""
        for _, address, size, raw_at, raw_size, _ in self.sections:
            if address <= rva < address + max(size, raw_size):
                return raw_at + rva - address
        raise ValueError(f"address {rva:#x} in no section")

    def c_string(self, rva):
        start = self.at(rva)
        return self.data[start:self.data.index(b"\0", start)].decode()

    def imports(self):
        """(DLL, function) for every import; a function imported by ordinal as "#N"."""
        rva, size = self.directories[IMPORT]
        imports = []
        at = self.at(rva) if size else 0
        while size:
            lookup, _, _, dll_name, addresses = struct.unpack_from("<IIIII", self.data, at)
            if not dll_name:
                break
            dll = self.c_string(dll_name)
            entry = self.at(lookup or addresses)
            while thunk := struct.unpack_from("<I", self.data, entry)[0]:
                imports.append((dll, f"#{thunk & 0xFFFF}" if thunk & IMPORT_BY_ORDINAL else self.c_string(thunk + 2)))
                entry += 4
            at += 20
        return imports

    def export_directory(self):
        rva, size = self.directories[EXPORT]
        if not size:
            return None, []
        (_, time, _, _, _, base, _, name_count, _, names_rva,
         ordinals_rva) = struct.unpack_from("<IIHHIIIIIII", self.data, self.at(rva))
        exports = []
        for i in range(name_count):
            name = self.c_string(struct.unpack_from("<I", self.data, self.at(names_rva + 4 * i))[0])
            ordinal = struct.unpack_from("<H", self.data, self.at(ordinals_rva + 2 * i))[0] + base
            exports.append(f"{name}@{ordinal}")
        return time, sorted(exports)

    def resource_time(self):
        rva, size = self.directories[RESOURCE]
        return struct.unpack_from("<I", self.data, self.at(rva) + 4)[0] if size else 0

    def symbol(self, wanted):
        """The address of a symbol of the COFF symbol table (a debug file keeps it)."""
        index = 0
        while index < self.symbol_count:
            at = self.symbols_at + 18 * index
            raw, value, section = struct.unpack_from("<8sIh", self.data, at)
            if section > 0 and self.name(raw) == wanted:
                return self.image_base + self.sections[section - 1][1] + value
            index += 1 + self.data[at + 17]  # and its auxiliary records
        return None

    def calls_to(self, target):
        """Direct calls in the executable sections whose target is `target`."""
        count = 0
        for _, address, size, raw_at, _, flags in self.sections:
            if not flags & IMAGE_SCN_MEM_EXECUTE:
                continue
            code = self.data[raw_at:raw_at + size]
            start = self.image_base + address
            for i in range(len(code) - 4):
                if code[i] == CALL_REL32:
                    if (start + i + 5 + struct.unpack_from("<i", code, i + 1)[0]) & 0xFFFFFFFF == target:
                        count += 1
        return count


def import_problems(have, allowed):
    """What `have`, a list of (DLL, function), imports beyond `allowed` (IMPORTS of the
    command line, as a list), and what it no longer imports of a DLL's exact list."""
    any_function = {item.lower() for item in allowed if "!" not in item}
    exact = {}
    for item in allowed:
        if "!" in item:
            dll, function = item.split("!")
            exact.setdefault(dll.lower(), set()).add(function)
    problems = []
    foreign = sorted({dll for dll, _ in have if dll.lower() not in any_function | set(exact)})
    if foreign:
        problems.append(f"imports from {', '.join(foreign)}")
    for dll, functions in sorted(exact.items()):
        imported = {function for from_dll, function in have if from_dll.lower() == dll}
        if imported - functions:
            problems.append(f"imports {', '.join(sorted(imported - functions))} from {dll}, not on its list")
        if functions - imported:
            problems.append(f"no longer imports {', '.join(sorted(functions - imported))} from {dll}: "
                            "take them off its list")
    return problems


def start_up_problems(pe, debug):
    """Whatever of a DLL would run at load besides its entry routine."""
    problems = []
    entry = debug.symbol(DLL_ENTRY_ROUTINE)
    if entry is None or pe.entry_point != entry - pe.image_base:
        problems.append(f"the entry point {pe.image_base + pe.entry_point:#x} is not {DLL_ENTRY_ROUTINE}")
    if len(pe.directories) > TLS and pe.directories[TLS][1]:
        problems.append("a TLS directory, whose callbacks would run at load")
    for name in LINKER_LISTS:
        address = debug.symbol(name)
        if address is None:
            problems.append(f"no {name} in the symbols")
            continue
        at = pe.at(address - pe.image_base)
        if pe.data[at:at + len(EMPTY_LINKER_LIST)] != EMPTY_LINKER_LIST:
            problems.append(f"{name} is not empty: no start-up code runs what it lists")
    return problems


def check(package, symbols, name, image_base, imports, exports):
    problems = []
    pe = Pe(os.path.join(package, name))
    is_dll = name.endswith(".dll")

    want = IMAGE_DLLCHARACTERISTICS_DYNAMIC_BASE | IMAGE_DLLCHARACTERISTICS_NX_COMPAT | IMAGE_DLLCHARACTERISTICS_NO_SEH
    if not is_dll:
        want |= IMAGE_DLLCHARACTERISTICS_TERMINAL_SERVER_AWARE
    if pe.dll_characteristics & want != want:
        problems.append(f"DLL characteristics {pe.dll_characteristics:#06x}, want {want:#06x} set")
    if not is_dll and not pe.characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE:
        problems.append("not large-address-aware")
    if image_base != "any" and pe.image_base != int(image_base, 16):
        problems.append(f"image base {pe.image_base:#x}, want {image_base}")
    for section_name, _, _, _, _, flags in pe.sections:
        if flags & IMAGE_SCN_MEM_WRITE and flags & IMAGE_SCN_MEM_EXECUTE:
            problems.append(f"section {section_name} is writable and executable")
    if not pe.section(".reloc") or not pe.directories[RELOCATIONS][1]:
        problems.append("no base relocations")

    export_time, have_exports = pe.export_directory()
    for what, time in (("file header", pe.time), ("export directory", export_time or 0),
                       ("resource directory", pe.resource_time())):
        if time:
            problems.append(f"time {time:#x} in the {what}")
    problems += import_problems(pe.imports(), imports)
    if have_exports != sorted(exports):
        problems.append(f"exports {have_exports}, want {sorted(exports)}")

    link = pe.section(".gnu_debuglink")
    debug_name = name + ".debug"
    if not link:
        problems.append("no .gnu_debuglink")
        return problems
    content = pe.data[link[3]:link[3] + link[2]]
    linked = content[:content.index(b"\0")].decode()
    crc = struct.unpack_from("<I", content, len(content) - 4)[0]
    debug_path = os.path.join(symbols, debug_name)
    if linked != debug_name or not os.path.exists(debug_path):
        return problems + [f".gnu_debuglink names {linked!r}, not {debug_name} of the symbols package"]
    debug = Pe(debug_path)
    if crc != zlib.crc32(debug.data):
        problems.append(f"{debug_name} is not the file that .gnu_debuglink names (CRC)")
    shipped_layout = [s[:3] for s in pe.sections if s[0] != ".gnu_debuglink"]
    debug_layout = [s[:3] for s in debug.sections if not s[0].startswith(".debug")]
    if shipped_layout != debug_layout or debug.image_base != pe.image_base:
        problems.append(f"{debug_name} describes other sections:\n  {debug_layout}\nthan\n  {shipped_layout}")

    if is_dll:
        problems += start_up_problems(pe, debug)
    failure = debug.symbol(CANARY_FAILURE)
    if failure is None:
        problems.append(f"{debug_name} has no {CANARY_FAILURE}")
    elif not pe.calls_to(failure):
        problems.append(f"no call of {CANARY_FAILURE}: no function checks a stack canary")
    return problems


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    package, symbols = sys.argv[1:3]
    failed = False
    for binary in sys.argv[3:]:
        name, image_base, imports, exports = binary.split(":")
        problems = check(package, symbols, name, image_base, imports.split(","), [e for e in exports.split(",") if e])
        for problem in problems:
            print(f"{name}: {problem}")
        if not problems:
            print(f"{name}: hardened, no times, imports and exports as expected, symbols linked")
        failed |= bool(problems)
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
