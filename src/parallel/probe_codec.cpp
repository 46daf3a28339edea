/*
 * Turns probe jobs, probe results and settings files into flat bytes and back. An encoder appends
 * fields through a Writer, and the matching decoder takes them through a Reader in the same order;
 * no names or types are stored, so order and widths are the whole format and both sides must
 * change together. A Reader throws when bytes run out, and each decoder ends with finish, which
 * throws when some are left over.
 */
#include "parallel/probe_codec.h"

#include <cassert>
#include <cstring>
#include <stdexcept>
#include <type_traits>

namespace clusmin {
namespace {

// A field added to ProbeJob or ProbeResult must travel too, or a probe on another rank would
// silently lose it: carry it below, then update the size here.
static_assert(sizeof(void*) != 8 || sizeof(ProbeJob) == 72, "ProbeJob changed: update encodeJob and decodeJob");
// The size depends on pointer width, so both checks bite only where pointers are eight bytes;
// elsewhere they pass whatever the size.
static_assert(sizeof(void*) != 8 || sizeof(ProbeResult) == 5840,
              "ProbeResult changed: update encodeResult and decodeResult");

struct Writer {
    std::vector<std::byte> bytes;

    template <class T>
    void put(const T& value) {
        static_assert(std::is_trivially_copyable_v<T>);
        const auto* p = reinterpret_cast<const std::byte*>(&value);
        bytes.insert(bytes.end(), p, p + sizeof(T));
    }
    // The length goes first as eight bytes and no terminator follows, so zero bytes inside the
    // text survive: "abc" takes 8 + 3 = 11 bytes.
    void putText(const std::string& text) {
        put(std::uint64_t(text.size()));
        const auto* p = reinterpret_cast<const std::byte*>(text.data());
        bytes.insert(bytes.end(), p, p + text.size());
    }
    void putReals(const std::vector<double>& values) {
        put(std::uint64_t(values.size()));
        for (double v : values) put(v);
    }
};

// A message cut short or padded is a fault of the transport, never of the input.
struct Reader {
    std::span<const std::byte> bytes;
    std::size_t at = 0;

    // Since at never passes the end, the subtraction cannot wrap, whereas at + n could with a huge
    // n taken from a damaged length.
    void need(std::size_t n) const {
        if (n > bytes.size() - at) throw std::runtime_error("clusmin: a message between ranks is cut short");
    }
    template <class T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        need(sizeof(T));
        T value;
        // Fields are packed without gaps, so a value may start at an address unfit for its type;
        // memcpy copes with that, a cast pointer would not.
        std::memcpy(&value, bytes.data() + at, sizeof(T));
        at += sizeof(T);
        return value;
    }
    std::string getText() {
        const auto size = get<std::uint64_t>();
        need(size);
        std::string text(reinterpret_cast<const char*>(bytes.data() + at), size);
        at += size;
        return text;
    }
    std::vector<double> getReals() {
        const auto size = get<std::uint64_t>();
        // Checks the count before the vector is allocated, dividing because size * 8 could
        // overflow. With 20 bytes left two doubles fit, so a count of 3 calls need(21), which
        // throws.
        if (size > (bytes.size() - at) / sizeof(double)) need(bytes.size() - at + 1);
        std::vector<double> values(size);
        for (double& v : values) v = get<double>();
        return values;
    }
    void finish() const {
        if (at != bytes.size()) throw std::runtime_error("clusmin: a message between ranks has trailing bytes");
    }
};

// Writes in the order getRecord reads; X to HESS go whole, in the size of their declared types.
void putRecord(Writer& w, const MINIMUM_TYPE& r) {
    w.put(r.E0);
    w.put(r.Jxx);
    w.put(r.Jyy);
    w.put(r.Jzz);
    w.put(r.X);
    w.put(r.Y);
    w.put(r.Z);
    w.put(r.Q);
    w.put(r.HESS);
}

MINIMUM_TYPE getRecord(Reader& in) {
    MINIMUM_TYPE r;
    r.E0 = in.get<double>();
    r.Jxx = in.get<double>();
    r.Jyy = in.get<double>();
    r.Jzz = in.get<double>();
    r.X = in.get<decltype(r.X)>();
    r.Y = in.get<decltype(r.Y)>();
    r.Z = in.get<decltype(r.Z)>();
    r.Q = in.get<decltype(r.Q)>();
    r.HESS = in.get<decltype(r.HESS)>();
    return r;
}

}  // namespace

// The fixed part takes 4 + 4 + 4 + 1 + 1 + 8 = 22 bytes, then comes the start vector. Three values
// there add 8 + 24, giving 54 bytes.
std::vector<std::byte> encodeJob(const ProbeJob& job) {
    Writer w;
    w.put(std::int32_t(job.number));
    w.put(std::int32_t(job.kind));
    w.put(std::int32_t(job.initialFinds));
    w.put(std::uint8_t(job.deferStationaryTest));
    w.put(std::uint8_t(job.relaxFirst));
    w.put(job.fileCeiling);
    w.putReals(job.start);
    // w.bytes is a member, which a plain return would copy; the move hands over its buffer.
    return std::move(w.bytes);
}

ProbeJob decodeJob(std::span<const std::byte> bytes) {
    Reader in{bytes};
    ProbeJob job;
    job.number = in.get<std::int32_t>();
    job.kind = JobKind(in.get<std::int32_t>());
    job.initialFinds = in.get<std::int32_t>();
    job.deferStationaryTest = in.get<std::uint8_t>() != 0;
    const std::uint8_t relaxFirst = in.get<std::uint8_t>();
    // Checked before the cast, so a byte above spinFree never becomes a FirstRelax.
    if (relaxFirst > std::uint8_t(FirstRelax::spinFree)) throw std::runtime_error("clusmin: a job between ranks names no first relaxation");
    job.relaxFirst = FirstRelax(relaxFirst);
    job.fileCeiling = in.get<double>();
    job.start = in.getReals();
    in.finish();
    return job;
}

// Must keep the order decodeResult reads: two neighbouring flags swapped on one side only would
// leave the length right and pass finish unnoticed.
std::vector<std::byte> encodeResult(const ProbeResult& result) {
    Writer w;
    w.put(std::int32_t(result.number));
    w.put(std::int32_t(result.initialFinds));
    w.put(std::uint8_t(result.success));
    w.put(std::uint8_t(result.minimum));
    putRecord(w, result.record);
    w.put(std::uint8_t(result.stationaryTestPending));
    w.putReals(result.endPoint);
    w.put(std::uint8_t(result.loose));
    w.put(std::uint8_t(result.polished));
    w.put(std::uint8_t(result.polishConverged));
    putRecord(w, result.polishedRecord);
    w.putReals(result.polishedEndPoint);
    w.put(std::int32_t(result.polishCrossings));
    w.put(std::uint8_t(result.polishTested));
    w.put(std::uint8_t(result.polishTestedMinimum));
    w.put(std::int32_t(result.testCrossings));
    w.put(std::uint8_t(result.aboveWindow));
    w.putText(result.console);
    w.put(std::int32_t(result.error));
    w.putText(result.errorMessage);
    w.put(std::int32_t(result.degenerateGradients));
    return std::move(w.bytes);
}

ProbeResult decodeResult(std::span<const std::byte> bytes) {
    Reader in{bytes};
    ProbeResult result;
    result.number = in.get<std::int32_t>();
    result.initialFinds = in.get<std::int32_t>();
    result.success = in.get<std::uint8_t>() != 0;
    result.minimum = in.get<std::uint8_t>() != 0;
    result.record = getRecord(in);
    result.stationaryTestPending = in.get<std::uint8_t>() != 0;
    result.endPoint = in.getReals();
    result.loose = in.get<std::uint8_t>() != 0;
    result.polished = in.get<std::uint8_t>() != 0;
    result.polishConverged = in.get<std::uint8_t>() != 0;
    result.polishedRecord = getRecord(in);
    result.polishedEndPoint = in.getReals();
    result.polishCrossings = in.get<std::int32_t>();
    result.polishTested = in.get<std::uint8_t>() != 0;
    result.polishTestedMinimum = in.get<std::uint8_t>() != 0;
    result.testCrossings = in.get<std::int32_t>();
    result.aboveWindow = in.get<std::uint8_t>() != 0;
    result.console = in.getText();
    result.error = ProbeError(in.get<std::int32_t>());
    result.errorMessage = in.getText();
    result.degenerateGradients = in.get<std::int32_t>();
    in.finish();
    return result;
}

std::vector<std::byte> encodeSettingsFiles(const std::vector<SettingsFile>& files) {
    Writer w;
    // The file count goes first, then the name and bytes of each file in turn. One file named a.in
    // holding 5 bytes takes 8 + (8 + 4) + (8 + 5) = 33 bytes.
    w.put(std::uint64_t(files.size()));
    for (const SettingsFile& f : files) {
        w.putText(f.name);
        w.putText(f.bytes);
    }
    return std::move(w.bytes);
}

std::vector<SettingsFile> decodeSettingsFiles(std::span<const std::byte> bytes) {
    Reader in{bytes};
    std::vector<SettingsFile> files(in.get<std::uint64_t>());
    for (SettingsFile& f : files) {
        f.name = in.getText();
        f.bytes = in.getText();
    }
    in.finish();
    return files;
}

}  // namespace clusmin
