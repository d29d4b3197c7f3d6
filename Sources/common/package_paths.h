#pragma once
// The name of the package file that belongs to a source file, shared by ZEVcompiler and the plug-in's
// ZEV_CompileFile so both name their output alike.
#include <string>

// The path with the extension of its file-name part replaced by (or, without one, given) "Lunq":
// "prog" -> "prog.Lunq", "./prog.zev" -> "./prog.Lunq", "src.v2/prog" -> "src.v2/prog.Lunq".
std::string withPackageExtension(const std::string& path);
