/*
 * Asks stb_image for a picture's measurements, either by path or from an open stream, which three
 * callbacks adapt to the library's reading interface.
 */
#include "library/image_size.h"

#include <stb/stb_image.h>


bool readImageSize(const std::string& path, int& width, int& height) {
    int w = 0, h = 0, components = 0;
    if (stbi_info(path.c_str(), &w, &h, &components) == 0) return false;
    width = w;
    height = h;
    return true;
}

namespace {

int readSome(void* stream, char* data, int size) {
    auto& in = *static_cast<std::istream*>(stream);
    in.read(data, size);
    return static_cast<int>(in.gcount());
}

void skipSome(void* stream, int n) {
    auto& in = *static_cast<std::istream*>(stream);
    // A read past the end leaves the stream failed, and seekg does nothing on a failed stream, so
    // stepping back needs clear() first.
    if (n < 0) in.clear();
    in.seekg(n, std::ios::cur);
}

int atEnd(void* stream) {
    auto& in = *static_cast<std::istream*>(stream);
    return in.peek() == std::char_traits<char>::eof() ? 1 : 0;
}

}  // namespace

bool isKnownPicture(std::istream& in) {
    const stbi_io_callbacks callbacks{readSome, skipSome, atEnd};
    int w = 0, h = 0, components = 0;
    return stbi_info_from_callbacks(&callbacks, &in, &w, &h, &components) != 0;
}
