// The programs, the tests and the Python module run on Debian's reference LAPACK and BLAS,
// whatever the Debian alternatives (libblas.so.3, liblapack.so.3) point to: the bits of the
// fast engine depend on it.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/settings_dir.h"

#if CLUSMIN_REFERENCE_LAPACK

extern "C" {
void dsyevr_();
void zheevr_();
void zheev_();
void dgemm_();
void zgemm_();
}

namespace clusmin {
namespace {

namespace fs = std::filesystem;

// A LAPACK or BLAS library by its file name: the reference ones and the optimized ones the
// alternatives may point to.
bool isLinearAlgebraLibrary(const std::string& path) {
    static const std::regex name("(blas|lapack|mkl|blis|atlas|flexiblas)[^/]*$", std::regex::icase);
    return std::regex_search(path, name);
}

// The files of Debian's reference libraries (liblapack3, libblas3), after every link in the path.
bool isReferenceLibrary(const std::string& path) {
    std::error_code error;
    const std::string real = fs::canonical(path, error).string();
    if (error) return false;
    return real.starts_with("/usr/lib/x86_64-linux-gnu/lapack/") || real.starts_with("/usr/lib/x86_64-linux-gnu/blas/");
}

std::string objectOf(const void* address) {
    Dl_info info{};
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return "";
    std::error_code error;
    const fs::path real = fs::canonical(info.dli_fname, error);
    return error ? std::string(info.dli_fname) : real.string();
}

// What the loader writes to either stream while `command` runs in a scratch folder.
std::string run(const std::string& command) {
    const testing::SettingsDir dir;
    const testing::ProgramResult result = testing::runCommandLine(command, dir.path());
    return result.out + result.err;
}

struct Binding {
    std::string from, to, symbol;
};

// The symbol bindings the dynamic loader reports under LD_DEBUG=bindings.
std::vector<Binding> bindingsOf(const std::string& debugOutput) {
    static const std::regex line(R"(binding file (\S+) \[\d+\] to (\S+) \[\d+\]: normal symbol `([^']+)')");
    std::vector<Binding> result;
    std::istringstream in(debugOutput);
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (std::regex_search(text, m, line)) result.push_back({m[1], m[2], m[3]});
    }
    return result;
}

bool samePath(const std::string& a, const std::string& b) {
    std::error_code e1, e2;
    const fs::path ra = fs::canonical(a, e1), rb = fs::canonical(b, e2);
    return !e1 && !e2 && ra == rb;
}

// Every LAPACK or BLAS routine (a Fortran name: lower case, trailing underscore) that `file`
// takes from another object comes from the reference libraries.
void expectReferenceBindings(const std::vector<Binding>& bindings, const std::string& file) {
    static const std::regex fortranName("[a-z][a-z0-9]*_");
    int own = 0;
    for (const Binding& b : bindings) {
        if (!samePath(b.from, file)) continue;
        ++own;
        if (!std::regex_match(b.symbol, fortranName) || samePath(b.to, file)) continue;
        EXPECT_TRUE(isReferenceLibrary(b.to)) << file << " takes " << b.symbol << " from " << b.to;
    }
    // The loader reported this file's bindings at all (libc at least), so none was missed.
    EXPECT_GT(own, 0) << "no bindings of " << file << " were reported";
}

TEST(ReferenceLapack, TheTestProcessCallsTheReferenceRoutines) {
    const std::string self = objectOf(reinterpret_cast<const void*>(&objectOf));
    ASSERT_FALSE(self.empty());
    const std::pair<const char*, void (*)()> routines[] = {
        {"dsyevr_", &dsyevr_}, {"zheevr_", &zheevr_}, {"zheev_", &zheev_}, {"dgemm_", &dgemm_}, {"zgemm_", &zgemm_}};
    for (const auto& [name, routine] : routines) {
        const std::string object = objectOf(reinterpret_cast<const void*>(routine));
        EXPECT_TRUE(object == self || isReferenceLibrary(object)) << name << " is in " << object;
    }
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const std::size_t slash = line.find('/');
        if (slash == std::string::npos) continue;
        const std::string path = line.substr(slash);
        if (isLinearAlgebraLibrary(path)) {
            EXPECT_TRUE(isReferenceLibrary(path)) << "mapped: " << path;
        }
    }
}

// The loader resolves a program's libraries and symbols without running it.
TEST(ReferenceLapack, TheProgramsLoadOnlyTheReferenceLibraries) {
    std::vector<std::string> programs = {"clusmin_xe", "clusmin_kr", "clusmin_ar", "clusmin_merge"};
#ifdef CLUSMIN_MPI_PROGRAMS
    for (const char* p : {"clusmin_xe_mpi", "clusmin_kr_mpi", "clusmin_ar_mpi"}) programs.push_back(p);
#endif
    static const std::regex loaded(R"(=>\s+(/\S+)\s+\(0x)");
    for (const std::string& program : programs) {
        SCOPED_TRACE(program);
        const std::string exe = (fs::path(CLUSMIN_BIN_DIR) / program).string();
        ASSERT_TRUE(fs::exists(exe));
        const std::string output =
            run("LD_TRACE_LOADED_OBJECTS=1 LD_WARN=yes LD_BIND_NOW=1 LD_DEBUG=bindings " + testing::quotedProgram(program));
        std::istringstream in(output);
        int libraries = 0;
        for (std::string line; std::getline(in, line);) {
            std::smatch m;
            if (!std::regex_search(line, m, loaded)) continue;
            ++libraries;
            if (isLinearAlgebraLibrary(m[1])) {
                EXPECT_TRUE(isReferenceLibrary(m[1])) << "loads " << m[1];
            }
        }
        EXPECT_GT(libraries, 0) << output.substr(0, 2000);
        expectReferenceBindings(bindingsOf(output), exe);
    }
}

#ifdef CLUSMIN_PYTHON_MODULE
// numpy comes first and loads the BLAS the alternatives point to; the module must not take it.
TEST(ReferenceLapack, ThePythonModuleKeepsTheReferenceRoutinesBesideNumpy) {
    const fs::path module = CLUSMIN_PYTHON_MODULE;
    const std::string command = "PYTHONPATH='" + module.parent_path().parent_path().string() +
                                "' LD_BIND_NOW=1 LD_DEBUG=bindings /usr/bin/python3 -c "
                                "'import numpy, numpy.linalg, clusmin; print(\"imported\", clusmin._clusmin.__file__)'";
    const std::string output = run(command);
    ASSERT_NE(output.find("imported"), std::string::npos) << output.substr(output.size() > 3000 ? output.size() - 3000 : 0);
    expectReferenceBindings(bindingsOf(output), module.string());
}
#endif

}  // namespace
}  // namespace clusmin

#endif
