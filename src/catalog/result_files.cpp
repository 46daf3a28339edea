/*
 * Writes a catalog as a text summary, an XYZ file with one frame per minimum, one file per minimum
 * and, on request, one spectrum file per minimum. writeResultFiles sorts by energy first, because
 * the place k in that order becomes the number in the file names, and removes files with higher
 * numbers after writing. Each file is built under a temporary name and then renamed. The readers
 * in read_catalog.cpp depend on this layout, down to blank lines and header lines, so both sides
 * must change together.
 */
#include "catalog/result_files.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "io/fixed_field_writer.h"
#include "io/free_form_writer.h"
#include "io/run_stop.h"

namespace clusmin {
namespace {

constexpr int modelDescriptionLength = 100;

// The model text as the fixed 100-character field the headers print.
std::string modelField(std::string_view text) {
    // Longer text is cut and shorter text padded, so the field has the same width for every model.
    std::string field(text.substr(0, modelDescriptionLength));
    field.resize(modelDescriptionLength, ' ');
    return field;
}

}  // namespace

std::string clusterLabel(const ResultFileContext& ctx) {
    // Gives "Xe 4+ " and then the model. parseCatalogTitle takes this apart by position and relies
    // on the two-character symbol and on the plus sign followed by a blank.
    return fieldA(ctx.symbol, 2) + fieldI(ctx.atomCount, 2) + "+ " + modelField(ctx.modelDescription);
}

namespace {

std::string energyField(double value) { return fieldE(value, 20, 12); }

// The sign counts too: -5 needs two places.
int printedWidth(long long value) { return static_cast<int>(std::to_string(value).size()); }

// Iw while the value fits. A wider value is written in full rather than as asterisks,
// which the next restart could not read back.
std::string countField(long long value, int w) { return fieldI(value, std::max(w, printedWidth(value))); }

// The k of a name exactly as minimumFileName(k) (or, with the prefix "SPECTRUM_",
// spectrumFileName(k)) writes it; 0 for any other name.
int minimumFileNumber(const std::string& name, std::string_view prefix = "MIN_") {
    constexpr std::string_view suffix = ".TXT";
    // The 3 stands for the fewest digits minimumFileName writes. The length is tested first, so
    // that the subtraction below cannot wrap.
    if (name.size() < prefix.size() + 3 + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
        return 0;
    const std::string_view digits =
        std::string_view(name).substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); }))
        return 0;
    int k = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), k);
    // A number too large for int is reported as an error by from_chars and so counts as a foreign
    // name.
    if (error != std::errc() || end != digits.data() + digits.size()) return 0;
    // Building the name again rejects other spellings: "MIN_0012.TXT" gives 12, but 12 is written
    // as "MIN_012.TXT".
    const std::string expected = prefix == "MIN_" ? minimumFileName(k) : spectrumFileName(k);
    return expected == name ? k : 0;
}

// MIN_nnn.TXT files of an earlier, larger catalog would otherwise pass for current ones.
// Only plain files count: a link or folder of that name is not one this program wrote.
void removeStaleMinimumFiles(const ResultFileContext& ctx, int count, std::string_view prefix = "MIN_") {
    namespace fs = std::filesystem;
    // Files are collected first and removed afterwards, so that the folder does not change while
    // it is being iterated.
    std::vector<fs::path> stale;
    std::error_code error;
    for (fs::directory_iterator it(ctx.dir, error), end; !error && it != end; it.increment(error)) {
        // A separate error code, because a failed status query must only skip this file; stored in
        // error, it would end the loop.
        std::error_code statusError;
        if (it->symlink_status(statusError).type() != fs::file_type::regular) continue;
        // Foreign names give 0 and are therefore kept along with the current numbers. With a count
        // of 5, MIN_006.TXT is the first to go.
        if (minimumFileNumber(it->path().filename().string(), prefix) <= count) continue;
        std::error_code sameError;
        // Compares the files themselves and not their names, so another spelling of the protected
        // path is recognised as well.
        if (!ctx.protectedFile.empty() && fs::equivalent(ctx.dir / ctx.protectedFile, it->path(), sameError))
            continue;
        stale.push_back(it->path());
    }
    for (const fs::path& file : stale) {
        // A file that cannot be removed does not stop the run.
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

[[noreturn]] void stopWriting(const std::string& name, const std::string& reason) {
    stopRun(name + ": cannot write file (" + reason + ")");
}

// Writes through a temporary file in the same folder and renames it into place, so an
// interrupted run never leaves a half-written result file behind.
template <class Body>
void writeFileAtomically(const std::filesystem::path& dir, const std::string& name, Body&& body) {
    const std::filesystem::path target = dir / name;
    // The same folder keeps both names on one file system as a rule, which a rename needs.
    const std::filesystem::path temporary = dir / (name + ".tmp");
    std::error_code ignored;
    {
        // Binary mode keeps '\n' as a single byte on Windows too.
        std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out) stopWriting(name, "cannot create " + temporary.string());
        body(out);
        out.flush();
        out.close();
        // Tested after close, because buffered data may fail to reach the disk only then. The
        // inner block ends before the rename, so the stream is gone by that time.
        if (!out) {
            std::filesystem::remove(temporary, ignored);
            stopWriting(name, "write to " + temporary.string() + " failed");
        }
    }
    std::error_code error;
    std::filesystem::rename(temporary, target, error);
    if (error) {
        std::filesystem::remove(temporary, ignored);
        stopWriting(name, "cannot rename to " + target.string() + ": " + error.message());
    }
}

}  // namespace

void writeFileAtomically(const std::filesystem::path& dir, const std::string& name,
                         const std::function<void(std::ostream&)>& body) {
    // The explicit template argument selects the template above. A plain call would prefer this
    // very function, an equally good match that is no template, and recurse without end.
    writeFileAtomically<const std::function<void(std::ostream&)>&>(dir, name, body);
}

// Exchanges neighbours until a pass finds nothing to do; equal energies keep their order. Energies
// -1, -3, -2 become -3, -2, -1 in the first pass, and the second confirms it. Find counts and
// spectra move with their records. writtenMinimumFiles does not, because its entries describe file
// k and not a particular record.
void sortCatalog(MinimumCatalog& catalog) {
    assert(catalog.count <= static_cast<int>(catalog.records.size()));
    assert(catalog.count <= static_cast<int>(catalog.findCounts.size()));
    bool exchanged = true;
    while (exchanged) {
        exchanged = false;
        for (int k = 2; k <= catalog.count; ++k) {
            if (catalog.records[k - 2].E0 > catalog.records[k - 1].E0) {
                std::swap(catalog.records[k - 2], catalog.records[k - 1]);
                std::swap(catalog.findCounts[k - 2], catalog.findCounts[k - 1]);
                if (!catalog.spectra.empty()) std::swap(catalog.spectra[k - 2], catalog.spectra[k - 1]);
                exchanged = true;
            }
        }
    }
}

void writeResultFiles(const ResultFileContext& ctx, MinimumCatalog& catalog) {
    sortCatalog(catalog);
    writeFileAtomically(ctx.dir, "MINIMA.TXT",
                        [&](std::ostream& out) { writeCatalogSummary(out, ctx, catalog); });
    writeFileAtomically(ctx.dir, "MINIMA.XYZ", [&](std::ostream& out) {
        // The frame number serves as the time: 1, 2, 3 and so on.
        double time = 0.0;
        for (int k = 1; k <= catalog.count; ++k) {
            time = time + 1.0;
            const MINIMUM_TYPE& record = catalog.records[k - 1];
            writeXyzFrame(out, ctx.symbol, ctx.atomCount, time, record.E0, record);
        }
    });
    // A search that files thousands of minima changes few entries between two writes.
    catalog.writtenMinimumFiles.resize(std::size_t(catalog.count), 0);
    for (int k = 1; k <= catalog.count; ++k) {
        const MINIMUM_TYPE& record = catalog.records[k - 1];
        // Built in memory first, so that it can be hashed and compared before the disk is touched.
        std::ostringstream text;
        writeMinimumBody(text, ctx, record, true);
        text << '\n';
        writeHessianEigenvalues(text, ctx.atomCount, record);
        const std::string body = std::move(text).str();
        // Setting the lowest bit keeps a real hash from being 0: 6 becomes 7, and 7 stays 7.
        const std::size_t hash = std::hash<std::string>{}(body) | 1;   // 0 means not written yet
        std::size_t& written = catalog.writtenMinimumFiles[std::size_t(k - 1)];
        if (written == hash) continue;
        writeFileAtomically(ctx.dir, minimumFileName(k), [&](std::ostream& out) { out << body; });
        // Recorded only after the write, which stops the run if it fails.
        written = hash;
    }
    removeStaleMinimumFiles(ctx, catalog.count);
    // Spectra have no hash and are written anew on each call, after the files of the minima.
    if (!ctx.writeSpectra) return;
    assert(catalog.spectra.size() >= std::size_t(catalog.count));
    for (int k = 1; k <= catalog.count; ++k) {
        writeFileAtomically(ctx.dir, spectrumFileName(k), [&](std::ostream& out) {
            writeSpectrumFile(out, ctx, k, catalog.spectra[std::size_t(k - 1)]);
        });
    }
    removeStaleMinimumFiles(ctx, catalog.count, "SPECTRUM_");
}

void writeCatalogSummary(std::ostream& out, const ResultFileContext& ctx, const MinimumCatalog& catalog) {
    assert(catalog.count <= static_cast<int>(catalog.records.size()));
    long long findSum = 0;   // wide so that a huge sum does not wrap
    for (int k = 1; k <= catalog.count; ++k) findSum += catalog.findCounts[k - 1];

    out << " LOCAL MINIMA OF ENERGY FOR " << clusterLabel(ctx) << '\n';
    out << ' ' << std::string(31, '-') << std::string(31, '-') << '\n';
    out << " NUMBER OF MINIMA" << blanks(2) << "NUMBER OF FINDS" << '\n';
    // The fourth line of the file, from which both catalog readers take the number of minima.
    out << blanks(6) << countField(catalog.count, 3) << blanks(16) << countField(findSum, 4) << '\n';
    for (int k = 1; k <= catalog.count; ++k) {
        // This blank line ends the atom table of the entry before it when readBodyLines reads the
        // file, and readCatalog skips exactly one line here.
        out << '\n';
        out << countField(k, 3) << ". MINIMUM (FOUND " << countField(catalog.findCounts[k - 1], 4) << " -TIMES):"
            << '\n';
        writeMinimumBody(out, ctx, catalog.records[k - 1], false);
    }
}

void writeMinimumBody(std::ostream& out, const ResultFileContext& ctx, const MINIMUM_TYPE& record,
                      bool withTitle) {
    assert(ctx.atomCount <= NN);
    if (withTitle) out << " LOCAL MINIMUM OF ENERGY" << ' ' << "FOR " << clusterLabel(ctx) << '\n';
    out << ' ' << blanks(2) << "E0(eV)" << blanks(7) << "Jxx" << blanks(10) << "Jyy" << blanks(10) << "Jzz"
        << '\n';
    // Energy first and then the moments, the order in which the readers assign them.
    const std::array<double, 4> energyAndMoments{record.E0 * hartreeInEv, record.Jxx, record.Jyy, record.Jzz};
    writeRepeated(out, energyAndMoments, 4, energyField, " ");
    out << '\n';
    out << " MINIMAL CONFIGURATION" << '\n';
    out << ' ' << blanks(5) << 'X' << blanks(10) << 'Y' << blanks(10) << 'Z' << blanks(9) << "Q[%]" << '\n';
    for (int i = 1; i <= ctx.atomCount; ++i) {
        // Coordinates stay in bohr, while Q is printed in percent and divided by 100 again by
        // readBodyLines.
        out << ' ' << fieldE(record.X[i - 1], 26, 17) << ' ' << fieldE(record.Y[i - 1], 26, 17) << ' '
            << fieldE(record.Z[i - 1], 26, 17) << ' ' << fieldF(record.Q[i - 1] * 100.0, 10, 6) << '\n';
    }
}

void writeHessianEigenvalues(std::ostream& out, int atomCount, const MINIMUM_TYPE& record) {
    assert(atomCount <= NN);
    out << " EIGENVALUES OF HESSIAN" << '\n';
    out << ' ' << std::string(22, '-') << '\n';
    // One pair of index and value for each of the 3N eigenvalues, in the stored order;
    // readMinimumFile expects exactly that many.
    for (int i = 1; i <= 3 * atomCount; ++i) writeFreeForm(out, {i, record.HESS[i - 1]});
}

void writeXyzFrame(std::ostream& out, std::string_view symbol, int atomCount, double time,
                   double energy, const MINIMUM_TYPE& record) {
    assert(atomCount <= NN);
    out << ' ' << fieldI(atomCount, 3) << '\n';
    out << ' ' << fieldF(time, 18, 2) << ' ' << fieldF(energy * hartreeInEv, 10, 6) << " // fs, eV, 0.1 nm, e."
        << '\n';
    for (int i = 1; i <= atomCount; ++i) {
        // Unlike the text files, this format has lengths in angstrom and Q as a fraction.
        out << ' ' << fieldA(symbol, 2) << ' ' << fieldE(record.X[i - 1] * bohrInAngstrom, 18, 8) << ' '
            << fieldE(record.Y[i - 1] * bohrInAngstrom, 18, 8) << ' '
            << fieldE(record.Z[i - 1] * bohrInAngstrom, 18, 8) << ' ' << fieldF(record.Q[i - 1], 12, 8) << '\n';
    }
}

std::string minimumFileName(int k) {
    assert(k >= 0);
    // At least three digits, more when needed: 7 gives MIN_007.TXT and 1234 gives MIN_1234.TXT.
    // minimumFileNumber checks names against this function, so a change here also decides which
    // old files are recognised as stale.
    return "MIN_" + fieldI(k, std::max(3, printedWidth(k)), 3) + ".TXT";
}

std::string spectrumFileName(int k) {
    assert(k >= 0);
    return "SPECTRUM_" + fieldI(k, std::max(3, printedWidth(k)), 3) + ".TXT";
}

void writeSpectrumFile(std::ostream& out, const ResultFileContext& ctx, int k, const Spectrum& spectrum) {
    out << " PHOTOABSORPTION SPECTRUM OF MINIMUM " << countField(k, 3) << " FOR " << clusterLabel(ctx) << '\n';
    out << " VERTICAL TRANSITIONS FROM LEVEL " << countField(spectrum.level, 3) << " AT E0(eV) ="
        << fieldE(spectrum.energy * hartreeInEv, 20, 12) << '\n';
    out << " TO EVERY PAIR p OF LEVELS 2p-1, 2p BUT ITS OWN; dE < 0: EMISSION TO A LOWER PAIR\n";
    out << " f = (2/3) dE |<0|mu|n>|^2 IN ATOMIC UNITS, SUMMED OVER THE PAIR; mu = SUM_k r_k P_k\n";
    out << " CLOSURE: SUM OF |<0|mu|n>|^2 = <mu^2> - <mu>^2 =" << fieldE(spectrum.dipoleVariance, 20, 12)
        << " (e bohr)^2\n";
    out << " NUMBER OF TRANSITIONS " << countField(int(spectrum.transitions.size()), 5) << '\n';
    out << "     p          dE(eV)      LAMBDA(nm)               f    |<0|mu|n>|^2\n";
    for (const Transition& t : spectrum.transitions) {
        const double eV = t.energy * hartreeInEv;
        // The magnitude makes the wavelength positive for emission as well, where dE is negative.
        // A zero energy prints 0 instead of dividing by zero.
        const double nm = eV != 0.0 ? electronVoltNanometres / std::fabs(eV) : 0.0;
        out << ' ' << countField(t.pair, 5) << fieldES(eV, 16, 8) << fieldES(nm, 16, 8) << fieldES(t.strength, 16, 8)
            << fieldES(t.dipoleSquared, 16, 8) << '\n';
    }
}

}  // namespace clusmin
