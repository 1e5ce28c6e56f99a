#include "archive/archive_file_copier.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "archive/sha256_stream.h"

namespace {

// A copy's hash is the SHA-256 of the file's bytes, whether the file fits one piece of the
// copy or is hashed piece by piece beside the copy; the digests are the standard's, worked
// out elsewhere for these bytes.
TEST(ArchiveFileCopierTest, TheHashOfACopyIsTheFilesSha256AtEverySize) {
    char pattern[] = "/tmp/tark-copier-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    struct Case {
        size_t size;
        const char* sha256;
    };
    const Case cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {1, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
        {1u << 20, "1f8647d4cd2f7594c35c413e582e01089c00929dd4239eddd5ded3d40f325d53"},
        {(1u << 20) + 1, "d2cdfd9e053a4ab3183fa857d537c6041a10b87b960d4a428cdf7c4122c16d55"},
        {3u * (1u << 20) + 12345,
         "64d330190774798f8c99ed0a1583a5fa9fadb73197307eed9572a8a347348230"},
    };
    for (const Case& c : cases) {
        const std::string source = root + "/card_" + std::to_string(c.size) + ".mp4";
        {
            std::string bytes(c.size, '\0');
            for (size_t i = 0; i < c.size; ++i) {
                bytes[i] = static_cast<char>((i * 7 + (i >> 8)) & 0xff);
            }
            std::ofstream(source, std::ios::binary) << bytes;
        }
        const std::string relative = "2026/03/14/" + std::to_string(c.size) + ".mp4";
        const CopyResult copied =
            CopyIntoArchive(source, root + "/archive", relative, c.size, {}, nullptr);
        ASSERT_EQ(copied.outcome, CopyOutcome::kCopied) << copied.sentence;
        EXPECT_EQ(copied.bytes, c.size);
        EXPECT_EQ(copied.sha256, c.sha256) << c.size;
        std::string error;
        EXPECT_EQ(FileSha256Hex(root + "/archive/" + relative, &error), c.sha256) << c.size;
    }
    std::filesystem::remove_all(root);
}

}  // namespace
