// The command line as UTF-8 texts, on Windows taken from the wide-character command line.
#pragma once

#include <string>
#include <vector>

namespace ats::run {

// The program's arguments, argv[0] first, as UTF-8. On Windows they come from the system's
// wide-character command line, since a narrow argv holds only what the ANSI code page can say;
// elsewhere they are argv as it is.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Lets the console show UTF-8 output (Windows); nothing elsewhere.
void ConsoleSpeaksUtf8();

}  // namespace ats::run
