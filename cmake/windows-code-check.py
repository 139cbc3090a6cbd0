#!/usr/bin/env python3
"""Checks that the product's sources are Windows code: each translation unit of the four product folders is
parsed against an independent set of Windows headers (Debian's g++-mingw-w64-x86-64-posix), with the platform
layer's headers searched only after that set's, for what it lacks. Nothing is built.

Two parts of that set cannot serve as they stand, and the layer's own headers take their place:
  - its Windows Runtime headers (windows.foundation.h does not compile as C++, and windows.media.h and
    windows.foundation.collections.h lack the media extension and the property set);
  - its WRL (no implements.h, no Module in wrl/module.h, no WeakRef in wrl/client.h).
And a few names that Windows declares are missing from it; they are added below to the header that declares
them on Windows, so that a file that uses them is still checked whole.

The layer's headers stay reachable after the set's, but a product file that includes one that Windows does not
have, or names one of the layer's own macros or namespaces, fails as well.

  cmake/windows-code-check.py [FOLDER...]     (default: dmlib engine sxrenderplugin companion)
  -v   every error of a failing file, not only its first three

Run from the project's root after a release build (it reads build/release/compile_commands.json). Exit status
1 when any file fails.
"""
import json
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
from concurrent.futures import ThreadPoolExecutor
from pathlib import Path

COMPILER = "x86_64-w64-mingw32-g++-posix"
DATABASE = Path("build/release/compile_commands.json")
FOLDERS = ["dmlib", "engine", "sxrenderplugin", "companion"]

# What Windows declares and the independent set does not, under the Windows header that declares it: each is
# added to that header alone, so that a file that uses a name without including its header still fails.
MISSING_NAMES = {
    "winerror.h": """\
#define E_ILLEGAL_METHOD_CALL ((HRESULT)0x8000000EL)
""",
    "mfapi.h": """\
extern "C" const GUID MF_MT_SECURE;
extern "C" const GUID MF_MT_MAX_MASTERING_LUMINANCE;
extern "C" const GUID MF_MT_MIN_MASTERING_LUMINANCE;
extern "C" const GUID MF_SA_BUFFERS_PER_SAMPLE;
""",
    "mfidl.h": """\
extern "C" const GUID MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME;
""",
    # The independent set declares this template one namespace too high.
    "roapi.h": """\
namespace ABI::Windows::Foundation {
template <class T>
HRESULT GetActivationFactory(HSTRING activatableClassId, T** factory);
}
""",
}

# The Windows headers that the independent set lacks and the layer supplies. A product file may include these
# and the set's own headers; any other header of the layer is the layer's alone, and a product file that
# includes it is not Windows code.
LAYER_WINDOWS_HEADERS = ["windows.*.h", "wrl/*.h", "winrt/*.h", "corecrt_wstdio.h", "roerrorapi.h", "shcore.h",
                         "weakreference.h"]

# Names of the layer's own that vanish over the independent set, where the compiler cannot see them named.
LAYER_NAMES = re.compile(r"\b(SPX_DEFINE_UUID|SpxUuidOf|platform_guid)\b")


def layer_stand_ins(root, folder):
    """A folder of links to the layer's Windows Runtime and WRL headers, searched before the independent set, and
    of the set's headers that lack a name Windows declares, each completed."""
    include = root / "platform/include"
    (folder / "wrl").mkdir()
    for header in sorted(include.glob("windows.*.h")) + sorted(include.glob("wrl/*.h")):
        (folder / header.relative_to(include)).symlink_to(header)
    for header, names in MISSING_NAMES.items():
        (folder / header).write_text(f"#pragma once\n#include_next <{header}>\n{names}")


def layer_only_includes(root, stderr):
    """The headers of the layer's own that a file outside the layer includes, from the compiler's include tree."""
    include = root / "platform/include"
    found = []
    parents = []
    for line in stderr.splitlines():
        dots, _, name = line.partition(" ")
        if not dots or dots.strip(".") or not name:
            continue
        depth = len(dots)
        del parents[depth - 1:]
        path = Path(name).resolve()
        includer = parents[-1] if parents else None
        parents.append(path)
        if not path.is_relative_to(include) or (includer and includer.is_relative_to(include)):
            continue
        relative = path.relative_to(include)
        if not any(relative.match(pattern) for pattern in LAYER_WINDOWS_HEADERS):
            found.append(f"{includer or 'the file'} includes {relative}, which is the layer's own")
    return found


def check(root, stand_ins, entry):
    flags = [w for w in shlex.split(entry["command"]) if w[:2] in ("-I", "-D") and "platform/include" not in w]
    done = subprocess.run([COMPILER, "-std=c++20", "-fsyntax-only", "-DNOMINMAX", "-D_WIN32_WINNT=0x0A00",
                           "-DWINVER=0x0A00", "-H", "-isystem", str(stand_ins), *flags,
                           "-idirafter", str(root / "platform/include"), entry["file"]],
                          capture_output=True, text=True)
    errors = [line for line in done.stderr.splitlines() if ": error:" in line or ": fatal error:" in line]
    errors += layer_only_includes(root, done.stderr)
    return Path(entry["file"]).relative_to(root), not errors and done.returncode == 0, errors


def layer_names(root, folder):
    """The lines of a folder's sources that name the layer's own macros or namespaces."""
    found = []
    for path in sorted((root / folder).rglob("*")):
        if path.suffix not in (".h", ".cpp", ".hlsli") or not path.is_file():
            continue
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            if LAYER_NAMES.search(line):
                found.append(f"{path.relative_to(root)}:{number}: names the layer: {line.strip()[:160]}")
    return found


def main():
    verbose = "-v" in sys.argv
    folders = [a.rstrip("/") for a in sys.argv[1:] if a != "-v"] or FOLDERS
    if not shutil.which(COMPILER):
        sys.exit(f"needs {COMPILER} (Debian: g++-mingw-w64-x86-64-posix)")
    if not DATABASE.exists():
        sys.exit(f"needs {DATABASE}: build the release preset first")
    root = Path.cwd()
    entries = json.loads(DATABASE.read_text())
    failed = 0
    with tempfile.TemporaryDirectory() as temporary:
        stand_ins = Path(temporary)
        layer_stand_ins(root, stand_ins)
        for folder in folders:
            mine = [e for e in entries if Path(e["file"]).is_relative_to(root / folder)]
            with ThreadPoolExecutor(8) as pool:
                results = list(pool.map(lambda e: check(root, stand_ins, e), mine))
            good = sum(ok for _, ok, _ in results)
            print(f"{folder}: {good} of {len(results)} files compile as Windows code")
            for name, ok, errors in results:
                if ok:
                    continue
                failed += 1
                print(f"  {name}")
                for line in errors if verbose else errors[:3]:
                    print(f"      {line.replace(str(root) + '/', '')[:240]}")
            named = layer_names(root, folder)
            failed += len(named)
            for line in named:
                print(f"  {line}")
            if not mine:
                failed += 1
                print(f"  no file of {folder} is in {DATABASE}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
