/*
 * Works out container stream types and file names from the text of a name alone, without opening a
 * file.
 */
#include "library/container_types.h"

#include <unordered_map>

const std::string& containerStreamType(const std::string& fileName) {
    // Built on the first call and kept, so the returned references stay valid after the function
    // ends.
    static const std::unordered_map<std::string, std::string> types = {
        {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"png", "PNGf"}, {"gif", "GIFf"}, {"eps", "EPS "},
        {"meta", "META"}, {"bmp", "BMPf"}, {"pdf", "PDF "}, {"tif", "TIFF"}, {"tiff", "TIFF"},
        {"webp", "WEBP"}, {"svg", "SVG "},
    };
    static const std::string otherFile = "FILE";
    const size_t dot = fileName.rfind('.');
    // Covers "photo" and "photo."; "a.tar.gz" goes on with "gz", which the table lacks, and gets
    // "FILE" as well.
    if (dot == std::string::npos || dot + 1 == fileName.size()) return otherFile;
    std::string extension = fileName.substr(dot + 1);
    for (char& c : extension)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    const auto found = types.find(extension);
    return found == types.end() ? otherFile : found->second;
}

std::string fileNameOfPath(const std::string& path) {
    const size_t separator = path.find_last_of("/\\");
    // A path that ends in a separator gives an empty name.
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

std::string withoutNamePrefix(const std::string& storedName) {
    const size_t colon = storedName.find(':');
    return colon == std::string::npos ? storedName : storedName.substr(colon + 1);
}
