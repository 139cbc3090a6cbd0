#!/usr/bin/env python3
"""Checks that the product's sources are Windows code: each translation unit of the four product folders is
parsed against an independent set of Windows headers (Debian's g++-mingw-w64-x86-64-posix), with the platform
layer's headers searched only after that set's, for what it lacks. Nothing is built.

Two parts of that set cannot serve as they stand, and the layer's own headers take their place:
  - its Windows Runtime headers (windows.foundation.h does not compile as C++, and windows.media.h and
    windows.foundation.collections.h lack the media extension and the property set);
  - its WRL (no implements.h, no Module in wrl/module.h, no WeakRef in wrl/client.h).
And a few names that Windows declares are missing from it; they are declared below, each with the header that
declares it on Windows, so that a file that uses them is still checked whole.

  cmake/windows-code-check.py [FOLDER...]     (default: dmlib engine sxrenderplugin companion)
  -v   every error of a failing file, not only its first three

Run from the project's root after a release build (it reads build/release/compile_commands.json). Exit status
1 when any file fails.
"""
import json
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

# Declarations of what Windows declares and the independent set does not, with the Windows header of each.
MISSING_NAMES = """\
// winerror.h
#define E_ILLEGAL_METHOD_CALL ((HRESULT)0x8000000EL)
// mfapi.h
extern "C" const struct _GUID MF_MT_SECURE;
extern "C" const struct _GUID MF_MT_MAX_MASTERING_LUMINANCE;
extern "C" const struct _GUID MF_MT_MIN_MASTERING_LUMINANCE;
extern "C" const struct _GUID MF_SA_BUFFERS_PER_SAMPLE;
// mfidl.h
extern "C" const struct _GUID MF_VIDEO_RENDERER_EFFECT_APP_SERVICE_NAME;
// roapi.h (the independent set has this template one namespace too high)
struct HSTRING__;
namespace ABI::Windows::Foundation {
template <class T>
long GetActivationFactory(HSTRING__* activatableClassId, T** factory);
}
"""


def layer_stand_ins(root, folder):
    """A folder of links to the layer's Windows Runtime and WRL headers, searched before the independent set."""
    include = root / "platform/include"
    (folder / "wrl").mkdir()
    for header in sorted(include.glob("windows.*.h")) + sorted(include.glob("wrl/*.h")):
        (folder / header.relative_to(include)).symlink_to(header)
    (folder / "missing_names.h").write_text(MISSING_NAMES)


def check(root, stand_ins, entry):
    flags = [w for w in shlex.split(entry["command"]) if w[:2] in ("-I", "-D") and "platform/include" not in w]
    done = subprocess.run([COMPILER, "-std=c++20", "-fsyntax-only", "-DNOMINMAX", "-D_WIN32_WINNT=0x0A00",
                           "-DWINVER=0x0A00", "-isystem", str(stand_ins), "-include", "missing_names.h", *flags,
                           "-idirafter", str(root / "platform/include"), entry["file"]],
                          capture_output=True, text=True)
    errors = [line for line in done.stderr.splitlines() if ": error:" in line or ": fatal error:" in line]
    return Path(entry["file"]).relative_to(root), done.returncode == 0, errors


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
            if not mine:
                failed += 1
                print(f"  no file of {folder} is in {DATABASE}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
