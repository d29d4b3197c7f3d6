// Picture sizes from file headers, over pictures the test writes.
#include <gtest/gtest.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "library/image_size.h"
#include "tests/support/file_helpers.h"

namespace fs = std::filesystem;

namespace {

TEST(ImageSize, HeadersOfPicturesAndOthers) {
    // The process id in the name keeps runs side by side out of each other's files.
    const fs::path folder = fs::temp_directory_path() / ("zev_image_" + std::to_string(getpid()));
    fs::create_directories(folder);
    // One grey buffer, sized for the largest picture, serves the three writers; the smaller ones
    // read less of it, 33 * 17 * 3 = 1683 bytes for the JPEG.
    const std::vector<unsigned char> pixels(640 * 480 * 3, 0x80);
    ASSERT_NE(stbi_write_png((folder / "a.png").c_str(), 640, 480, 3, pixels.data(), 640 * 3), 0);
    ASSERT_NE(stbi_write_jpg((folder / "b.jpg").c_str(), 33, 17, 3, pixels.data(), 90), 0);
    ASSERT_NE(stbi_write_bmp((folder / "c.bmp").c_str(), 1, 300, 3, pixels.data()), 0);
    zevtest::writeFile(folder / "text.png", "just some text, no picture");
    const std::string png = zevtest::readFile(folder / "a.png");
    // The cut falls right behind the width: 8 signature bytes, 4 of length, 4 of type, 4 of width.
    // The height is gone, so the width must not be handed out either.
    zevtest::writeFile(folder / "cut.png", png.substr(0, 20));  // the signature and half a header

    struct Case {
        std::string name;
        bool known;
        int width, height;
    };
    const std::vector<Case> cases = {
        {"a.png", true, 640, 480}, {"b.jpg", true, 33, 17},     {"c.bmp", true, 1, 300},
        {"text.png", false, 7, 9}, {"cut.png", false, 7, 9},    {"missing.png", false, 7, 9},
        {"", false, 7, 9},
    };
    for (const Case& c : cases) {
        int width = 7, height = 9;  // left alone when the file is no picture
        // The empty name stands for the folder itself, a path that exists but holds no picture.
        EXPECT_EQ(readImageSize(c.name.empty() ? folder.string() : (folder / c.name).string(), width, height), c.known)
            << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
    fs::remove_all(folder);
}

}  // namespace
