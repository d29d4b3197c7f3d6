#pragma once
// The Morvex command line: the options, the usage text, the probe of the input's kind and the main flow
// (scan, PO update, element tools or split, then git).
#include <string>

// The process exit code.
int runMorvex(int argc, char** argv);
void printUsage();
// "DDR_Summary", "DDR_Report", "FMSaveAsXML", "Other" or "Error", from the first 1024 bytes.
std::string probeInputType(const std::string& path);
// The file name without its ".fmp12.xml", "_fmp12.xml" or ".xml" suffix (compared ignoring case).
std::string solutionNameFromFile(const std::string& path);
