#pragma once
// Picture sizes from the file's header alone (stb_image's information call), for the container built-ins and
// the spreadsheet engine's pictures.
#include <string>

// False for a file that is not a picture stb_image knows or cannot be opened; width and height are then left as
// they were.
bool readImageSize(const std::string& path, int& width, int& height);
// True when the bytes are a picture stb_image knows, judged by their content alone.
bool isKnownPicture(const std::string& bytes);
