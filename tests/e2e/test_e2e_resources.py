#!/usr/bin/env python3
"""The installer's version information, icon and manifest, as Windows reads them, in both builds."""
import harness as h

check = h.Check("resources")
for flavour in ("win64", "win32"):
    exe = h.ROOT / "build" / "out" / flavour / "Instala_Vardo_Scan.exe"
    code, out = h.probe("resources", exe)
    fields = dict(line.split("=", 1) for line in out.splitlines() if "=" in line)
    check.that(fields.get("Translation") == "0416 1252", f"{flavour}: Portuguese (Brazil), code page 1252 ({fields.get('Translation')})")
    for name in ("FileVersion", "ProductVersion"):
        check.that(fields.get(name) == "1.0.0.0", f"{flavour}: {name} 1.0.0.0 ({fields.get(name)!r})")
    others = {k: v for k, v in fields.items() if k in ("CompanyName", "FileDescription", "InternalName", "LegalCopyright",
                                                       "OriginalFilename", "ProductName", "Comments") and v}
    check.that(not others, f"{flavour}: every other version field empty ({others})")
    check.that(fields.get("MAINICON") == "1", f"{flavour}: icon MAINICON")
    # The program the user starts keeps the user's rights; it asks for the administrator's for its copy.
    check.that(fields.get("level") == "asInvoker", f"{flavour}: the manifest keeps the user's rights ({fields.get('level')})")
check.done()
