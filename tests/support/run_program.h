#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace clusmin::testing {

struct ProgramResult {
    int status = -1;
    std::string out;
    std::string err;
};

inline std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The path of a built program (clusmin_xe, ...), quoted for the shell.
inline std::string quotedProgram(const std::string& program) {
    return "'" + (std::filesystem::path(CLUSMIN_BIN_DIR) / program).string() + "'";
}

// Runs a shell command line in dir with no standard input, its output taken apart: for a
// program under a wrapper (mpirun, ulimit, timeout).
inline ProgramResult runCommandLine(const std::string& commandLine, const std::filesystem::path& dir) {
    const std::filesystem::path out = dir / ".stdout";
    const std::filesystem::path err = dir / ".stderr";
    const std::string command = "cd '" + dir.string() + "' && " + commandLine + " > '" + out.string() + "' 2> '" +
                                err.string() + "' < /dev/null";
    const int raw = std::system(command.c_str());
    ProgramResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(out);
    result.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

// Runs a built program (clusmin_xe, ...) in dir with no standard input.
inline ProgramResult runProgram(const std::string& program, const std::filesystem::path& dir,
                                const std::string& arguments = "") {
    return runCommandLine(quotedProgram(program) + " " + arguments, dir);
}

}  // namespace clusmin::testing
