// flx-rc: the project's resource compiler (see compiler.h).
#include <iostream>
#include <string>
#include <vector>

#include "compiler.h"

int main(int argc, char** argv)
{
    return flx::rc::RunCompiler(std::vector<std::string>(argv + 1, argv + argc), std::cerr);
}
