#!/usr/bin/env python3
"""Makes the Windows release from the built binaries and the package's texts:

  NAME.zip          one folder NAME with the binaries, stripped, each naming its
                    debug file in .gnu_debuglink; the texts; and SHA256SUMS of the
                    rest, made after signing;
  NAME-symbols.zip  the same folder NAME with BINARY.debug, the debug information
                    of exactly those binaries, so that both unpack side by side;
  NAME-source.zip   the complete source of the binaries: one folder NAME-source
                    with the project's files as git lists them (every file, in a
                    copy of the tree without git) and, in debian-sources/, the
                    Debian source packages of the libraries that pcxconv.exe
                    links, which scripts/build-windows-libraries.sh built;
  NAME-SHA256SUMS   the checksums of the three ZIPs, as the release publishes them.

The same commit gives the same bytes: every file's time in the ZIPs is
SOURCE_DATE_EPOCH (or else the time of the source tree's last commit), the
entries come in a fixed order with fixed modes and no owners, and the PE headers
carry no time. With PCX_SIGNING_CERTIFICATE (a PKCS#12 file) and
PCX_SIGNING_PASSWORD set, each binary is signed with Authenticode by osslsigncode,
with a time stamp from PCX_SIGNING_TIMESTAMP_URL when that is set too. The password
is taken out of the environment before any program starts, and reaches
osslsigncode through a file that only we can read.

Run by the package target of the windows preset (cmake/package.cmake).
"""
import argparse
import hashlib
import os
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import time
import zipfile

FILE_MODE = 0o100644
EXECUTABLE_MODE = 0o100755
FOLDER_MODE = 0o040755
MSDOS_DIRECTORY = 0x10
UNIX = 3  # the system that "made" an entry, so that unzip takes its mode
EARLIEST_ZIP_TIME = (1980, 1, 1, 0, 0, 0)
SIGNATURE_ALIGNMENT = 8  # Authenticode appends its signature at a multiple of 8 bytes


def fail(message):
    sys.exit(f"make_package: {message}")


def run(command, environment=None):
    result = subprocess.run(command, env=environment, capture_output=True, text=True)
    if result.returncode != 0:
        fail(f"{' '.join(command)} failed:\n{result.stdout}{result.stderr}")


def source_date_epoch(source):
    if "SOURCE_DATE_EPOCH" in os.environ:
        return int(os.environ["SOURCE_DATE_EPOCH"])
    result = subprocess.run(["git", "-C", source, "log", "-1", "--format=%ct"], capture_output=True, text=True)
    if result.returncode != 0 or not result.stdout.strip():
        fail("no SOURCE_DATE_EPOCH, and no git history in the source tree to take the time from")
    return int(result.stdout)


def split_debug_information(objcopy, binary, shipped, debug):
    """Moves the debug information of `binary` into `debug` and writes `shipped`
    without it, naming `debug` (and its checksum) in .gnu_debuglink."""
    # objcopy writes SOURCE_DATE_EPOCH, or else the current time, into a PE header:
    # 0 keeps it as the linker left it, with no time.
    environment = dict(os.environ, SOURCE_DATE_EPOCH="0")
    run([objcopy, "--only-keep-debug", binary, debug], environment)
    run([objcopy, "--strip-all", f"--add-gnu-debuglink={debug}", binary, shipped], environment)


def checksum_offset(data):
    """Where the optional header's CheckSum lies: after "PE" and two zero bytes, the
    20-byte file header and 64 bytes of the optional header."""
    return struct.unpack_from("<I", data, 0x3C)[0] + 4 + 20 + 64


def pe_checksum(data, offset):
    """The PE checksum: the file's 16-bit words, the checksum itself taken as 0,
    added with the carries folded back in, plus the file's length."""
    total = 0
    for (word,) in struct.iter_unpack("<H", data[:offset] + bytes(4) + data[offset + 4:]):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return (total + len(data)) & 0xFFFFFFFF


def prepare_for_signing(path):
    """Pads the file to where a signature would begin and sets its checksum, as
    signing does: removing the signature from a signed file then gives back
    these bytes, so that a signed release can be compared with an unsigned
    rebuild."""
    with open(path, "rb") as binary:
        data = binary.read()
    data += bytes(-len(data) % SIGNATURE_ALIGNMENT)
    offset = checksum_offset(data)
    data = data[:offset] + struct.pack("<I", pe_checksum(data, offset)) + data[offset + 4:]
    with open(path, "wb") as binary:
        binary.write(data)


def sign(osslsigncode, certificate, password, timestamp_url, path):
    # The password goes through a file that only we can read, not the command line
    # or the environment.
    with tempfile.TemporaryDirectory() as private:
        password_file = os.path.join(private, "password")
        with open(os.open(password_file, os.O_WRONLY | os.O_CREAT, 0o600), "w") as out:
            out.write(password)
        signed = os.path.join(private, "signed")
        command = [osslsigncode, "sign", "-pkcs12", certificate, "-readpass", password_file, "-h", "sha256",
                   "-n", "PCX plug-ins", "-in", path, "-out", signed]
        if timestamp_url:
            command += ["-ts", timestamp_url]
        run(command)
        shutil.copyfile(signed, path)


def sums(folder, names):
    lines = []
    for name in names:
        with open(os.path.join(folder, name), "rb") as data:
            lines.append(f"{hashlib.sha256(data.read()).hexdigest()}  {name}\n")
    return "".join(lines)


def write_zip(path, folder_name, folder, epoch, keep_executable=False):
    """A ZIP of `folder` under the name `folder_name`: each folder before its
    contents, in the order of their names, each entry with the same time and mode
    and no owner; with `keep_executable`, the files that their owner may run
    with mode 755."""
    stamp = max(time.gmtime(epoch)[:6], EARLIEST_ZIP_TIME)
    with zipfile.ZipFile(path, "w") as archive:
        def add(inside, name):
            entry = zipfile.ZipInfo(name + "/", stamp)
            entry.create_system = UNIX
            entry.external_attr = FOLDER_MODE << 16 | MSDOS_DIRECTORY
            archive.writestr(entry, b"")
            for item in sorted(os.listdir(inside)):
                item_path = os.path.join(inside, item)
                if os.path.isdir(item_path):
                    add(item_path, f"{name}/{item}")
                    continue
                entry = zipfile.ZipInfo(f"{name}/{item}", stamp)
                entry.create_system = UNIX
                executable = keep_executable and os.stat(item_path).st_mode & stat.S_IXUSR
                entry.external_attr = (EXECUTABLE_MODE if executable else FILE_MODE) << 16
                entry.compress_type = zipfile.ZIP_DEFLATED
                with open(item_path, "rb") as data:
                    archive.writestr(entry, data.read(), compresslevel=9)

        add(folder, folder_name)


def project_files(source):
    """The project's files, as git lists them where the tree is a git work tree of
    its own; in a copy without its history, every file of the copy."""
    top = subprocess.run(["git", "-C", source, "rev-parse", "--show-toplevel"], capture_output=True, text=True)
    if top.returncode == 0 and os.path.realpath(top.stdout.strip()) == os.path.realpath(source):
        listed = subprocess.run(["git", "-C", source, "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                                capture_output=True, check=True)
        names = [name.decode() for name in listed.stdout.split(b"\0") if name]
        return sorted(name for name in names if os.path.isfile(os.path.join(source, name)))
    found = []
    for folder, _, files in os.walk(source):
        found += [os.path.relpath(os.path.join(folder, name), source) for name in files]
    return sorted(found)


def stage_source(source, library_sources, into):
    """The project's files and the libraries' source packages, under `into`."""
    for name in project_files(source):
        os.makedirs(os.path.dirname(os.path.join(into, name)), exist_ok=True)
        shutil.copy(os.path.join(source, name), os.path.join(into, name))
    debian = os.path.join(into, "debian-sources")
    os.makedirs(debian)
    for name in sorted(os.listdir(library_sources)):
        shutil.copyfile(os.path.join(library_sources, name), os.path.join(debian, name))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--name", required=True, help="the package's name, such as pcx-plugins-0.80-win32")
    parser.add_argument("--output", required=True, help="folder for the ZIPs and their checksums")
    parser.add_argument("--source", required=True, help="the source tree, whose last commit gives the time")
    parser.add_argument("--objcopy", required=True)
    parser.add_argument("--osslsigncode", default="osslsigncode")
    parser.add_argument("--binary", action="append", default=[], help="a DLL or program to ship")
    parser.add_argument("--text", action="append", default=[], help="a text file to ship as it is")
    parser.add_argument("--library-sources", required=True,
                        help="the folder of the libraries' Debian source packages, for the source ZIP")
    args = parser.parse_args()

    password = os.environ.pop("PCX_SIGNING_PASSWORD", None)  # before any child, so that none inherits it
    certificate = os.environ.get("PCX_SIGNING_CERTIFICATE")
    if certificate and password is None:
        fail("PCX_SIGNING_CERTIFICATE is set, PCX_SIGNING_PASSWORD is not")
    epoch = source_date_epoch(args.source)

    staging = os.path.join(args.output, args.name + "-staging")
    shutil.rmtree(staging, ignore_errors=True)
    package = os.path.join(staging, "package")
    symbols = os.path.join(staging, "symbols")
    source = os.path.join(staging, "source")
    os.makedirs(package)
    os.makedirs(symbols)
    stage_source(args.source, args.library_sources, source)

    for binary in args.binary:
        name = os.path.basename(binary)
        shipped = os.path.join(package, name)
        split_debug_information(args.objcopy, binary, shipped, os.path.join(symbols, name + ".debug"))
        prepare_for_signing(shipped)
        if certificate:
            sign(args.osslsigncode, certificate, password, os.environ.get("PCX_SIGNING_TIMESTAMP_URL"), shipped)
    for text in args.text:
        shutil.copyfile(text, os.path.join(package, os.path.basename(text)))
    listed = sums(package, sorted(os.listdir(package)))
    with open(os.path.join(package, "SHA256SUMS"), "w", newline="\n") as out:
        out.write(listed)

    zips = [args.name + ".zip", args.name + "-symbols.zip", args.name + "-source.zip"]
    write_zip(os.path.join(args.output, zips[0]), args.name, package, epoch)
    write_zip(os.path.join(args.output, zips[1]), args.name, symbols, epoch)
    write_zip(os.path.join(args.output, zips[2]), args.name + "-source", source, epoch, keep_executable=True)
    with open(os.path.join(args.output, args.name + "-SHA256SUMS"), "w", newline="\n") as out:
        out.write(sums(args.output, zips))
    shutil.rmtree(staging)
    for name in zips:
        print(f"made {os.path.join(args.output, name)}")


if __name__ == "__main__":
    main()
