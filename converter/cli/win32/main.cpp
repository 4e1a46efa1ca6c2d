// varnel-convert.exe: the conversion run from a console.
#include <string>
#include <vector>

#include "program_platform.hpp"
#include "settings/wide_text.hpp"

// The arguments come as UTF-16, so that any folder name arrives whole; the run takes UTF-8.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) arguments.push_back(varnel::settings::narrow(argv[i]));
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    pointers.push_back(nullptr);
    return varnel::convert::cli::runProgram(argc, pointers.data());
}
