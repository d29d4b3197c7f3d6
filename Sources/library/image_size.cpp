#include "library/image_size.h"

#include <stb/stb_image.h>

#include <limits>

bool readImageSize(const std::string& path, int& width, int& height) {
    int w = 0, h = 0, components = 0;
    if (stbi_info(path.c_str(), &w, &h, &components) == 0) return false;
    width = w;
    height = h;
    return true;
}

bool isKnownPicture(const std::string& bytes) {
    if (bytes.empty() || bytes.size() > static_cast<size_t>(std::numeric_limits<int>::max())) return false;
    int w = 0, h = 0, components = 0;
    return stbi_info_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()), &w,
                                 &h, &components) != 0;
}
