#include "catalog/result_files.h"

#include <array>
#include <cassert>
#include <cstddef>
#include <fstream>
#include <system_error>
#include <utility>

#include "io/fixed_field_writer.h"
#include "io/free_form_writer.h"
#include "io/run_stop.h"

namespace clusmin {
namespace {

constexpr int modelDescriptionLength = 100;

// The model text as the fixed 100-character field the headers print.
std::string modelField(std::string_view text) {
    std::string field(text.substr(0, modelDescriptionLength));
    field.resize(modelDescriptionLength, ' ');
    return field;
}

std::string clusterLabel(const ResultFileContext& ctx) {
    return fieldA(ctx.symbol, 2) + fieldI(ctx.atomCount, 2) + "+ " + modelField(ctx.modelDescription);
}

std::string energyField(double value) { return fieldE(value, 20, 12); }

[[noreturn]] void stopWriting(const std::string& name, const std::string& reason) {
    stopRun(name + ": cannot write file (" + reason + ")");
}

// Writes through a temporary file in the same folder and renames it into place, so an
// interrupted run never leaves a half-written result file behind.
template <class Body>
void writeFileAtomically(const std::filesystem::path& dir, const std::string& name, Body&& body) {
    const std::filesystem::path target = dir / name;
    const std::filesystem::path temporary = dir / (name + ".tmp");
    std::error_code ignored;
    {
        std::ofstream out(temporary, std::ios::out | std::ios::trunc | std::ios::binary);
        if (!out) stopWriting(name, "cannot create " + temporary.string());
        body(out);
        out.flush();
        out.close();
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
        double time = 0.0;
        for (int k = 1; k <= catalog.count; ++k) {
            time = time + 1.0;
            const MINIMUM_TYPE& record = catalog.records[k - 1];
            writeXyzFrame(out, ctx.symbol, ctx.atomCount, time, record.E0, record);
        }
    });
    for (int k = 1; k <= catalog.count; ++k) {
        const MINIMUM_TYPE& record = catalog.records[k - 1];
        writeFileAtomically(ctx.dir, minimumFileName(k), [&](std::ostream& out) {
            writeMinimumBody(out, ctx, record, true);
            out << '\n';
            writeHessianEigenvalues(out, ctx.atomCount, record);
        });
    }
}

void writeCatalogSummary(std::ostream& out, const ResultFileContext& ctx, const MinimumCatalog& catalog) {
    assert(catalog.count <= static_cast<int>(catalog.records.size()));
    long long findSum = 0;   // wide so that a huge sum prints as asterisks rather than wrapping
    for (int k = 1; k <= catalog.count; ++k) findSum += catalog.findCounts[k - 1];

    out << " LOCAL MINIMA OF ENERGY FOR " << clusterLabel(ctx) << '\n';
    out << ' ' << std::string(31, '-') << std::string(31, '-') << '\n';
    out << " NUMBER OF MINIMA" << blanks(2) << "NUMBER OF FINDS" << '\n';
    out << blanks(6) << fieldI(catalog.count, 3) << blanks(16) << fieldI(findSum, 4) << '\n';
    for (int k = 1; k <= catalog.count; ++k) {
        out << '\n';
        out << fieldI(k, 3) << ". MINIMUM (FOUND " << fieldI(catalog.findCounts[k - 1], 4) << " -TIMES):" << '\n';
        writeMinimumBody(out, ctx, catalog.records[k - 1], false);
    }
}

void writeMinimumBody(std::ostream& out, const ResultFileContext& ctx, const MINIMUM_TYPE& record,
                      bool withTitle) {
    assert(ctx.atomCount <= NN);
    if (withTitle) out << " LOCAL MINIMUM OF ENERGY" << ' ' << "FOR " << clusterLabel(ctx) << '\n';
    out << ' ' << blanks(2) << "E0(eV)" << blanks(7) << "Jxx" << blanks(10) << "Jyy" << blanks(10) << "Jzz"
        << '\n';
    const std::array<double, 4> energyAndMoments{record.E0 * hartreeInEv, record.Jxx, record.Jyy, record.Jzz};
    writeRepeated(out, energyAndMoments, 4, energyField, " ");
    out << '\n';
    out << " MINIMAL CONFIGURATION" << '\n';
    out << ' ' << blanks(5) << 'X' << blanks(10) << 'Y' << blanks(10) << 'Z' << blanks(9) << "Q[%]" << '\n';
    for (int i = 1; i <= ctx.atomCount; ++i) {
        out << ' ' << fieldE(record.X[i - 1], 26, 17) << ' ' << fieldE(record.Y[i - 1], 26, 17) << ' '
            << fieldE(record.Z[i - 1], 26, 17) << ' ' << fieldF(record.Q[i - 1] * 100.0, 10, 6) << '\n';
    }
}

void writeHessianEigenvalues(std::ostream& out, int atomCount, const MINIMUM_TYPE& record) {
    assert(atomCount <= NN);
    out << " EIGENVALUES OF HESSIAN" << '\n';
    out << ' ' << std::string(22, '-') << '\n';
    for (int i = 1; i <= 3 * atomCount; ++i) writeFreeForm(out, {i, record.HESS[i - 1]});
}

void writeXyzFrame(std::ostream& out, std::string_view symbol, int atomCount, double time,
                   double energy, const MINIMUM_TYPE& record) {
    assert(atomCount <= NN);
    out << ' ' << fieldI(atomCount, 3) << '\n';
    out << ' ' << fieldF(time, 18, 2) << ' ' << fieldF(energy * hartreeInEv, 10, 6) << " // fs, eV, 0.1 nm, e."
        << '\n';
    for (int i = 1; i <= atomCount; ++i) {
        out << ' ' << fieldA(symbol, 2) << ' ' << fieldE(record.X[i - 1] * bohrInAngstrom, 18, 8) << ' '
            << fieldE(record.Y[i - 1] * bohrInAngstrom, 18, 8) << ' '
            << fieldE(record.Z[i - 1] * bohrInAngstrom, 18, 8) << ' ' << fieldF(record.Q[i - 1], 12, 8) << '\n';
    }
}

std::string minimumFileName(int k) { return "MIN_" + fieldI(k, 3, 3) + ".TXT"; }

}  // namespace clusmin
