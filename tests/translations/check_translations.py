#!/usr/bin/env python3
"""Every text the window and its dialogs show has a finished translation in each language: lupdate reads the
sources afresh into a scratch .ts, and each of its texts must be translated in translations/pictavo_LANG.ts
(so a new tr() text without translations fails here until `make translations` and a translator have run).

    check_translations.py SOURCE_ROOT LANG...
"""
import os
import re
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET


def messages(path):
    """(context, source, numerus) -> list of translations, None for an unfinished one."""
    found = {}
    for context in ET.parse(path).getroot().iter("context"):
        name = context.findtext("name")
        for message in context.iter("message"):
            translation = message.find("translation")
            numerus = message.get("numerus") == "yes"
            finished = translation is not None and translation.get("type") not in ("unfinished", "vanished",
                                                                                   "obsolete")
            if numerus:
                texts = [f.text or "" for f in translation.findall("numerusform")] if finished else []
            else:
                texts = [translation.text or ""] if finished else []
            found[(name, message.findtext("source"), numerus)] = texts if texts and all(texts) else None
    return found


def placeholders(text):
    return sorted(set(re.findall(r"%(?:n|\d+)", text)))


def main():
    root, languages = sys.argv[1], sys.argv[2:]
    with tempfile.TemporaryDirectory() as scratch:
        fresh = os.path.join(scratch, "pictavo_xx.ts")
        subprocess.run([os.path.join(root, "scripts", "update_translations.sh"), fresh], check=True)
        sources = messages(fresh)
    if len(sources) < 50:
        print(f"lupdate found only {len(sources)} texts in the sources")
        return 1
    failures = []
    for language in languages:
        translated = messages(os.path.join(root, "translations", f"pictavo_{language}.ts"))
        for key in sources:
            context, source, _ = key
            texts = translated.get(key)
            if texts is None:
                failures.append(f"{language}: no finished translation in {context}: {source!r}")
                continue
            for text in texts:
                # %1, %2 ... and %n carry the values; a translation that drops one loses it.
                if placeholders(text) != placeholders(source):
                    failures.append(f"{language}: {context}: {source!r} -> {text!r} changes the placeholders")
    for failure in failures:
        print(failure)
    print(f"{len(sources)} texts checked in {', '.join(languages)}: {len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
