"""python3 -m clusmin.report RESULTS_FOLDER [--output FILE] [--fwhm EV] ..."""

import argparse
import sys

from .page import DEFAULT_FWHM_EV, DEFAULT_SPECTRA_LIMIT, write_report


def main(argv=None) -> int:
    parser = argparse.ArgumentParser(
        prog="python3 -m clusmin.report",
        description="Write RESULTS_FOLDER/report.html: the minima of a search, their structures, "
                    "charges, frequencies and spectra, on one page that works offline.")
    parser.add_argument("folder", metavar="RESULTS_FOLDER", help="where MINIMA.TXT and MIN_XXX.TXT are")
    parser.add_argument("--output", "-o", help="the page to write (default RESULTS_FOLDER/report.html)")
    parser.add_argument("--fwhm", type=float, default=DEFAULT_FWHM_EV,
                        help="full width at half maximum (eV) of the Gaussian broadening of the spectra "
                             f"(default {DEFAULT_FWHM_EV})")
    parser.add_argument("--no-computed-spectra", action="store_true",
                        help="show only spectra from SPECTRUM_XXX.TXT files, compute none")
    parser.add_argument("--settings", metavar="DIR",
                        help="settings folder of the model for spectra without a SPECTRUM_XXX.TXT "
                             "(default RESULTS_FOLDER)")
    parser.add_argument("--spectra-limit", type=int, default=DEFAULT_SPECTRA_LIMIT,
                        help=f"spectra of at most this many of the lowest minima (default {DEFAULT_SPECTRA_LIMIT})")
    args = parser.parse_args(argv)
    try:
        path = write_report(args.folder, args.output, fwhm_ev=args.fwhm,
                            compute_spectra=not args.no_computed_spectra, spectra_limit=args.spectra_limit,
                            settings=args.settings)
    except (OSError, ValueError) as error:
        print(f"clusmin.report: {error}", file=sys.stderr)
        return 1
    print(path)
    return 0


if __name__ == "__main__":
    sys.exit(main())
