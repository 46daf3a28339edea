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

// Runs a built program (clusmin_xe, ...) in dir with no standard input.
inline ProgramResult runProgram(const std::string& program, const std::filesystem::path& dir,
                                const std::string& arguments = "") {
    const std::filesystem::path exe = std::filesystem::path(CLUSMIN_BIN_DIR) / program;
    const std::filesystem::path out = dir / ".stdout";
    const std::filesystem::path err = dir / ".stderr";
    const std::string command = "cd '" + dir.string() + "' && '" + exe.string() + "' " + arguments + " > '" +
                                out.string() + "' 2> '" + err.string() + "' < /dev/null";
    const int raw = std::system(command.c_str());
    ProgramResult result;
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    result.out = slurp(out);
    result.err = slurp(err);
    std::filesystem::remove(out);
    std::filesystem::remove(err);
    return result;
}

}  // namespace clusmin::testing
