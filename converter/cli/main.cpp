// varnel-convert: the conversion run from a terminal.
#include "program_platform.hpp"

int main(int argc, char** argv) {
    return varnel::convert::cli::runProgram(argc, argv);
}
