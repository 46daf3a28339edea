#!/usr/bin/python3
"""Rewrite the analysis section of data/global-minima/README.md from the case files: the
charged core against N, the magic numbers and their shells, where the models change the
structure, the lowest distinct minima, the spectra of the polarized minima and the wall times.
Run it after new cases; the text between the analysis markers is replaced, the rest kept.

    PYTHONPATH=build/python /usr/bin/python3 scripts/table_analysis.py [DATA_FOLDER] [--print]
"""

from __future__ import annotations

import argparse
import json
import os
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "build" / "python"))

from clusmin.report.table_analysis import markdown, replace_section  # noqa: E402


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("folder", nargs="?", default=str(ROOT / "data" / "global-minima"))
    parser.add_argument("--spectra-model", default="polarized", help="the model whose spectra are listed")
    parser.add_argument("--print", action="store_true", help="print the section instead of rewriting README.md")
    args = parser.parse_args()
    folder = Path(args.folder)
    cases = [json.loads(p.read_text()) for p in sorted(folder.glob("*.json")) if p.name != "summary.json"]
    if not cases:
        print(f"{folder}: no case files", file=sys.stderr)
        return 1
    section = markdown(cases, args.spectra_model)
    if args.print:
        print(section)
        return 0
    readme = folder / "README.md"
    text = replace_section(readme.read_text() if readme.exists() else "", section)
    temporary = readme.with_name(readme.name + ".tmp")
    temporary.write_text(text)
    os.replace(temporary, readme)
    print(readme)
    return 0


if __name__ == "__main__":
    sys.exit(main())
