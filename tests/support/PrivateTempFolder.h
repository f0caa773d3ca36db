// A temporary folder of the test program's own. The temporary-file unit reads
// TMPDIR once, at first use, so the folder is made and named in TMPDIR by a
// test environment, before the first test runs, and goes after the last one.
// Tests can then see exactly which data files the code under test leaves,
// whatever other test programs do in the shared temporary folder meanwhile.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <utility>

class TPrivateTempFolder : public testing::Environment {
public:
    explicit TPrivateTempFolder(std::string prefix) : FPrefix(std::move(prefix)) {}

    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / (FPrefix + "XXXXXX")).string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        FPath = pattern;
        ::setenv("TMPDIR", FPath.c_str(), 1);
    }
    void TearDown() override { std::filesystem::remove_all(FPath); }

    const std::string& Path() const { return FPath; }

private:
    std::string FPrefix;
    std::string FPath;
};

// Called once per test program, at namespace scope so that it runs before
// main; gtest owns the environment.
inline const TPrivateTempFolder& RegisterPrivateTempFolder(const std::string& prefix)
{
    return *static_cast<TPrivateTempFolder*>(testing::AddGlobalTestEnvironment(new TPrivateTempFolder(prefix)));
}
