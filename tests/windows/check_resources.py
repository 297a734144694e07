#!/usr/bin/python3
"""Reads the Windows resources back from a built executable and checks them:
GUI subsystem, manifest, version record and icon group.

Usage: check_resources.py EXE VERSION   (VERSION as in 1.13.0)
Exits 0 when everything holds; otherwise lists each failed check and exits 1.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import pefile

RT_ICON, RT_GROUP_ICON, RT_VERSION, RT_MANIFEST = 3, 14, 16, 24
PNG_SIGNATURE = b"\x89PNG\r\n\x1a\n"

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
    return condition


def resources(pe):
    """{(type, id): {language: bytes}}"""
    found = {}
    for rtype in pe.DIRECTORY_ENTRY_RESOURCE.entries:
        for rid in rtype.directory.entries:
            for lang in rid.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                found.setdefault((rtype.id, rid.id), {})[lang.id] = data
    return found


def check_manifest(res, version):
    langs = res.get((RT_MANIFEST, 1), {})
    if not check(list(langs) == [1033], f"one manifest, resource 1, language 1033 (found {list(langs)})"):
        return
    root = ET.fromstring(langs[1033])
    ns = {
        "v1": "urn:schemas-microsoft-com:asm.v1",
        "v3": "urn:schemas-microsoft-com:asm.v3",
        "c": "urn:schemas-microsoft-com:compatibility.v1",
        "w05": "http://schemas.microsoft.com/SMI/2005/WindowsSettings",
        "w16": "http://schemas.microsoft.com/SMI/2016/WindowsSettings",
    }
    ident = root.find("v1:assemblyIdentity", ns)
    check(ident is not None and ident.get("type") == "win32", "assembly identity of type win32")
    if ident is not None:
        check(ident.get("name", "").endswith("kelm-vantrel"), f"assembly name ends in kelm-vantrel: {ident.get('name')}")
        check(ident.get("version") == version + ".0", f"assembly version {version}.0: {ident.get('version')}")
        check(ident.get("processorArchitecture") == "*", "assembly processor architecture *")
    oses = [e.get("Id").lower() for e in root.findall("c:compatibility/c:application/c:supportedOS", ns)]
    check(oses == ["{35138b9a-5d96-4fbd-8e2d-a2440225f93a}", "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
                   "{1f676c76-80e1-4239-95bb-83d0f6d0da78}", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"],
          f"supported systems Windows 7, 8, 8.1 and 10: {oses}")
    settings = "v3:application/v3:windowsSettings/"
    aware = root.find(settings + "w05:dpiAware", ns)
    check(aware is not None and aware.text.strip() == "true", "dpiAware true")
    awareness = root.find(settings + "w16:dpiAwareness", ns)
    check(awareness is not None and awareness.text.strip() == "permonitorv2,system",
          "dpiAwareness permonitorv2,system")
    level = root.find("v3:trustInfo/v3:security/v3:requestedPrivileges/v3:requestedExecutionLevel", ns)
    check(level is not None and level.get("level") == "asInvoker" and level.get("uiAccess") == "false",
          "execution level asInvoker, uiAccess false")
    dep = root.find("v1:dependency/v1:dependentAssembly/v1:assemblyIdentity", ns)
    check(dep is not None and dict(dep.attrib) == {
        "type": "win32", "name": "Microsoft.Windows.Common-Controls", "version": "6.0.0.0",
        "processorArchitecture": "*", "publicKeyToken": "6595b64144ccf1df", "language": "*"},
        f"common controls 6.0.0.0 dependency: {None if dep is None else dep.attrib}")


def check_version(pe, res, version):
    check((RT_VERSION, 1) in res, "version record is resource 1")
    fixed = pe.VS_FIXEDFILEINFO[0]
    major, minor, patch = (int(p) for p in version.split("."))
    check((fixed.FileVersionMS, fixed.FileVersionLS) == ((major << 16) | minor, patch << 16),
          f"file version {version}.0")
    check((fixed.ProductVersionMS, fixed.ProductVersionLS) == (0, 0), "product version 0.0.0.0")
    check(fixed.FileOS == 0x40004, f"operating system NT Windows 32-bit: {fixed.FileOS:#x}")
    check(fixed.FileType == 1, f"file type application: {fixed.FileType}")
    tables, translations = [], []
    for info in pe.FileInfo[0]:
        if info.Key == b"StringFileInfo":
            tables += info.StringTable
        elif info.Key == b"VarFileInfo":
            translations += [str(v.entry.get(b"Translation")) for v in info.Var]
    if not check(len(tables) == 1 and tables[0].LangID == b"000004b0", "one string table, 000004b0"):
        return
    entries = {k.decode(): v.decode("utf-8") for k, v in tables[0].entries.items()}
    legal = entries.pop("LegalCopyright", "")
    check(legal != "", "a legal-notice entry")
    expected = {
        "Comments": "Vantrel——专注计时桌面挂件",
        "CompanyName": "kelm",
        "FileDescription": "Vantrel",
        "ProductName": "Vantrel",
        "ProductVersion": version,
    }
    check(entries == expected, f"string table {entries}")
    check(translations == ["0x0000 0x04b0"], f"translation 0x0000, 0x04b0: {translations}")


def check_icons(res):
    group = res.get((RT_GROUP_ICON, 3), {})
    if not check(len(group) == 1, "one icon group, resource 3"):
        return
    data = next(iter(group.values()))
    reserved, kind, count = struct.unpack_from("<HHH", data, 0)
    check((reserved, kind) == (0, 1), "icon group header")
    sizes = []
    for i in range(count):
        w, h, colours, _, planes, bits, nbytes, icon_id = struct.unpack_from("<BBBBHHIH", data, 6 + 14 * i)
        size = w or 256
        sizes.append(size)
        check((h or 256) == size, f"image {i} square")
        check(bits == 32, f"image {i} 32-bit: {bits}")
        image = next(iter(res.get((RT_ICON, icon_id), {}).values()), b"")
        check(len(image) == nbytes, f"image {i}: size in the group matches the icon resource")
        if check(image.startswith(PNG_SIGNATURE), f"image {i} ({size} px) stored as PNG"):
            png_w, png_h = struct.unpack_from(">II", image, 16)
            bit_depth, colour_type = image[24], image[25]
            check((png_w, png_h) == (size, size), f"image {i}: PNG is {png_w}x{png_h}, group says {size}")
            check((bit_depth, colour_type) == (8, 6), f"image {i}: PNG with 8-bit RGBA")
    check(sizes == [256, 128, 64, 48, 32, 24, 16], f"sizes 256, 128, 64, 48, 32, 24, 16: {sizes}")


def main():
    exe, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(exe)
    check(pe.OPTIONAL_HEADER.Subsystem == 2, "Windows GUI subsystem")
    res = resources(pe)
    check_manifest(res, version)
    check_version(pe, res, version)
    check_icons(res)
    for f in failures:
        print("FAILED:", f)
    print(f"{exe}: {'all resource checks hold' if not failures else f'{len(failures)} failed'}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
