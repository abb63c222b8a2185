// Scratch folders. TempDir is a fresh empty folder removed with its
// contents at the end; ScratchDir also runs the test inside it, since the
// game writes its logs and profile file to the working directory.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/TestFiles.h"

class TempDir {
public:
    // Named after the running test, so a folder left by a crash says whose it is.
    explicit TempDir(const std::string& prefix = "krv") {
        namespace fs = std::filesystem;
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info ? std::string(info->test_suite_name()) + "." + info->name() : "scratch";
        for (char& c : name)
            if (c == '/') c = '_';
        // Numbered too: a test may hold more than one.
        static int s_count = 0;
        m_dir = fs::temp_directory_path() /
                (prefix + "-" + std::to_string(::getpid()) + "-" + std::to_string(++s_count) + "-" + name);
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(m_dir, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return m_dir; }

private:
    std::filesystem::path m_dir;
};

class ScratchDir : public TempDir {
public:
    ScratchDir() : m_old(std::filesystem::current_path()) { std::filesystem::current_path(Path()); }
    ~ScratchDir() {
        std::error_code ec;
        std::filesystem::current_path(m_old, ec);
    }

    static std::string ReadFile(const std::filesystem::path& p) { return testfiles::ReadFile(p); }
    static void WriteFile(const std::filesystem::path& p, const std::string& bytes) { testfiles::WriteFile(p, bytes); }

private:
    std::filesystem::path m_old;
};
