#pragma once
// Picture sizes from the file's header alone (stb_image's information call), for the container built-ins and
// the spreadsheet engine's pictures.
#include <istream>
#include <string>

// False for a file that is not a picture stb_image knows or cannot be opened; width and height are then left as
// they were.
bool readImageSize(const std::string& path, int& width, int& height);
// True when the stream, from where it stands, holds a picture stb_image knows, judged by its content alone; only
// the header is read. The stream is left wherever the reading ended.
bool isKnownPicture(std::istream& in);
