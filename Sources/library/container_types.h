#pragma once
// The names and stream types of container content.
#include <string>

// The four-character stream type of a file by its name's extension, case ignored ("photo.JPG" "JPEG",
// "a.pdf" "PDF "); "FILE" for any other and for a name without one.
const std::string& containerStreamType(const std::string& fileName);
// The part after the last "/" or backslash; the whole path when there is none.
std::string fileNameOfPath(const std::string& path);
// A stored file name without everything up to and including its first ":" ("image:pic.png" "pic.png").
std::string withoutNamePrefix(const std::string& storedName);
