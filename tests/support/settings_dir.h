/*
 * Gives a test its own folder under the system's temporary directory, to fill with settings files
 * and read results from. The constructor makes the folder and the destructor deletes it with all
 * it holds, so the object must outlive any program running there. File names are taken relative to
 * that folder.
 */
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace clusmin::testing {

// A fresh temporary folder holding the settings files a test writes into it.
class SettingsDir {
public:
    SettingsDir() {
        static std::atomic<int> counter{0};
        std::random_device device;
        // The random number keeps apart test processes running at once, the counter the objects
        // within one process.
        path_ = std::filesystem::temp_directory_path() /
                ("clusmin_test_" + std::to_string(device()) + "_" + std::to_string(counter++));
        std::filesystem::create_directories(path_);
    }
    ~SettingsDir() {
        std::error_code ignored;
        // With an error code, a failed removal is ignored instead of throwing out of the
        // destructor.
        std::filesystem::remove_all(path_, ignored);
    }
    // A copy would delete the folder while the other object still used it.
    SettingsDir(const SettingsDir&) = delete;
    SettingsDir& operator=(const SettingsDir&) = delete;

    const std::filesystem::path& path() const { return path_; }

    void write(const std::string& name, const std::string& text) const {
        std::ofstream out(path_ / name, std::ios::binary | std::ios::trunc);
        out << text;
    }
    std::string read(const std::string& name) const {
        // A missing file reads as an empty string; exists() tells the two apart.
        std::ifstream in(path_ / name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    bool exists(const std::string& name) const { return std::filesystem::exists(path_ / name); }
    void remove(const std::string& name) const { std::filesystem::remove(path_ / name); }

    // A complete, small settings set: Xe3+ (or n atoms), all model terms off, conjugate gradient.
    void writeDefaults(int atomCount = 3) const {
        write("global.ini", std::to_string(atomCount) + "\n7.0\n");
        write("hamilton.ini", "F\nF\nF\nF\nF\n");
        write("triatom.ini", "F\n1\n");
        write("pes.ini", "1\nF\nF\n");
        write("gradmtd.ini", "1\nF\n0.128\n5.0e-4\n5.0e-5\n");
        write("path.ini", "F\n0\nF\n");
        write("darudiv.ini", "12345\n2\n10\nT\n0\nMINIMA.TXT\n0.5\n");
    }

private:
    std::filesystem::path path_;
};

}  // namespace clusmin::testing
