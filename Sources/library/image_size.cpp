#include "library/image_size.h"

#include <stb/stb_image.h>

bool readImageSize(const std::string& path, int& width, int& height) {
    int w = 0, h = 0, components = 0;
    if (stbi_info(path.c_str(), &w, &h, &components) == 0) return false;
    width = w;
    height = h;
    return true;
}
