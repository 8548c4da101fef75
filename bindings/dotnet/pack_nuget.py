#!/usr/bin/env python3
"""Makes the Vexa.Net NuGet package from the managed assembly and the native
libraries of three builds, offline, and checks what it holds.

    pack_nuget.py --assembly DIR --win32 DIR --win64 DIR --linux DIR --objcopy PATH
                  --out DIR --work DIR

DIR of --assembly holds Vexa.Net.dll and Vexa.Net.xml; the three build
directories hold vexa.dll (the Windows builds) and libvexa.so (Linux). The
native libraries go in stripped (objcopy, which reads ELF and PE); beside
the package, SHA256SUMS holds its sum.

The manifest (Vexa.Net.package.xml) declares the licence as an SPDX
expression and the package's readme; the NuGet of this machine (2.8) knows
neither element, so it packs a copy without them and the full manifest
then replaces that copy inside the package.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', 'python'))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'packaging'))
from vexa._loader import binary_bits  # noqa: E402
import release_checks  # noqa: E402

VERSION_HEADER = os.path.join(HERE, '..', '..', 'include', 'vexa.h')
FRAMEWORK = 'net45'
# package path -> (argument naming the source directory, file there, bits or None)
CONTENTS = {
    f'lib/{FRAMEWORK}/Vexa.Net.dll': ('assembly', 'Vexa.Net.dll', None),
    f'lib/{FRAMEWORK}/Vexa.Net.xml': ('assembly', 'Vexa.Net.xml', None),
    f'build/{FRAMEWORK}/Vexa.Net.targets': (None, os.path.join(HERE, 'Vexa.Net.targets'), None),
    'LICENSE': (None, os.path.join(HERE, '..', '..', 'LICENSE'), None),
    'THIRD-PARTY-NOTICES': (None, os.path.join(HERE, '..', '..', 'packaging',
                                               'THIRD-PARTY-NOTICES'), None),
    'README.md': (None, os.path.join(HERE, 'README.nuget.md'), None),
    'runtimes/win-x86/native/vexa.dll': ('win32', 'vexa.dll', 32),
    'runtimes/win-x64/native/vexa.dll': ('win64', 'vexa.dll', 64),
    'runtimes/linux-x64/native/libvexa.so': ('linux', 'libvexa.so', 64),
}


MANIFEST = 'Vexa.Net.nuspec'  # NuGet's manifest file type, which nuget pack reads
# Elements newer than this machine's NuGet: left out for nuget pack only.
NEWER_ELEMENTS = re.compile(r'\s*<(license|readme)\b[^>]*>[^<]*</\1>')
# What nuget pack reads but leaves out of the packed manifest.
FILES_ELEMENT = re.compile(r'\s*<files>.*</files>', re.S)


def version():
    with open(VERSION_HEADER, encoding='utf-8') as header:
        for line in header:
            if line.startswith('#define VEXA_VERSION_STRING'):
                return line.split('"')[1]
    sys.exit('pack_nuget: no VEXA_VERSION_STRING in include/vexa.h')


def replace_manifest(package, manifest):
    """Puts `manifest` in place of the package's .nuspec, atomically."""
    temporary = package + '.tmp'
    with zipfile.ZipFile(package) as old, zipfile.ZipFile(temporary, 'w') as new:
        for item in old.infolist():
            data = manifest.encode('utf-8') if item.filename == MANIFEST else old.read(item)
            new.writestr(item, data)
    os.replace(temporary, package)


def check(package, expected_bits):
    """Exits naming every entry that is missing, of the wrong bitness or
    unstripped, and a manifest without its licence expression or readme."""
    problems = []
    with zipfile.ZipFile(package) as z:
        names = set(z.namelist())
        manifest = z.read(MANIFEST).decode('utf-8')
        for element in ('<license type="expression">MIT</license>', '<readme>README.md</readme>'):
            if element not in manifest:
                problems.append(f'{MANIFEST} lacks {element}')
        for path, bits in expected_bits.items():
            if path not in names:
                problems.append(f'missing {path}')
            elif bits is not None:
                extracted = z.extract(path, os.path.join(os.path.dirname(package), 'check'))
                if binary_bits(extracted) != bits:
                    problems.append(f'{path} is not a {bits}-bit library')
    with open(package, 'rb') as f:
        problems += release_checks.problems_of_members(
            os.path.basename(package), release_checks.zip_members(f.read()))
    if problems:
        sys.exit(f'pack_nuget: {package}: ' + '; '.join(problems))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split('\n')[0])
    for name in ('assembly', 'win32', 'win64', 'linux', 'objcopy', 'out', 'work'):
        parser.add_argument(f'--{name}', required=True)
    args = vars(parser.parse_args())
    shutil.rmtree(args['work'], ignore_errors=True)
    for path, (source_dir, file, _) in CONTENTS.items():
        source = os.path.join(args[source_dir], file) if source_dir else file
        if not os.path.isfile(source):
            sys.exit(f'pack_nuget: {source} is missing (build that preset first)')
        target = os.path.join(args['work'], path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(source, target)  # through links: the one real file
        if CONTENTS[path][2] is not None:
            strip = subprocess.run([args['objcopy'], '--strip-unneeded', target],
                                   capture_output=True, text=True)
            if strip.returncode:
                sys.exit(f'pack_nuget: stripping {source}: {strip.stderr.strip()}')
    # The package's manifest, under the name nuget pack reads it by.
    with open(os.path.join(HERE, 'Vexa.Net.package.xml'), encoding='utf-8') as f:
        manifest = f.read()
    with open(os.path.join(args['work'], MANIFEST), 'w', encoding='utf-8') as f:
        f.write(NEWER_ELEMENTS.sub('', manifest))
    os.makedirs(args['out'], exist_ok=True)
    package = os.path.join(args['out'], f'Vexa.Net.{version()}.nupkg')
    if os.path.exists(package):
        os.remove(package)
    run = subprocess.run(['nuget', 'pack', MANIFEST, '-Version', version(),
                          '-OutputDirectory', os.path.abspath(args['out']), '-NoPackageAnalysis',
                          '-NonInteractive'],
                         cwd=args['work'], capture_output=True, text=True)
    if run.returncode or not os.path.isfile(package):
        sys.exit(f'pack_nuget: nuget pack failed:\n{run.stdout}{run.stderr}')
    replace_manifest(package, FILES_ELEMENT.sub('', manifest.replace('$version$', version())))
    check(package, {path: bits for path, (_, _, bits) in CONTENTS.items()})
    release_checks.write_sums(args['out'], [os.path.basename(package)])
    print(package)


if __name__ == '__main__':
    main()
