/*
 * Checks which folder is chosen for the program's data, in a temporary prefix laid out like an
 * installed tree with bin and share. Each case places the file in one folder, in both or in
 * neither, then compares the folder returned.
 */
#include "foundation/program_data_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

namespace fs = std::filesystem;

class ProgramDataFolderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X characters in place, so the string holds the real folder name
        // afterwards.
        std::string pattern = (fs::temp_directory_path() / "program_folder_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        prefix_ = pattern;
        fs::create_directories(Bin());
        fs::create_directories(Data());
    }
    void TearDown() override { fs::remove_all(prefix_); }

    fs::path Bin() const { return prefix_ / "bin"; }
    fs::path Data() const { return prefix_ / "share" / "tark810"; }
    static void Touch(const fs::path& path) { std::ofstream(path) << "<AppRegistry/>"; }

    fs::path prefix_;
};

TEST_F(ProgramDataFolderTest, BesideTheExecutableFirstThenTheDataFolder) {
    struct Case {
        bool besideExecutable;
        bool inDataFolder;
        bool expectData;
    };
    const Case cases[] = {
        {true, false, false},   // a build tree
        {false, true, true},    // an installed package
        {true, true, false},    // a build tree never takes an installed copy
        {false, false, false},  // nothing: the missing file is reported beside the executable
    };
    for (const Case& c : cases) {
        // Clears what the previous case left; removing a missing file is no error.
        fs::remove(Bin() / "tark810.xml");
        fs::remove(Data() / "tark810.xml");
        if (c.besideExecutable) {
            Touch(Bin() / "tark810.xml");
        }
        if (c.inDataFolder) {
            Touch(Data() / "tark810.xml");
        }
        const fs::path found = ProgramDataFolder(Bin(), "tark810.xml", "../share/tark810");
        // The data folder comes back resolved, without the ".." of the relative path, while the
        // executable's folder comes back just as it was passed.
        EXPECT_EQ(found, c.expectData ? fs::canonical(Data()) : Bin())
            << c.besideExecutable << c.inDataFolder;
    }
}

}  // namespace
