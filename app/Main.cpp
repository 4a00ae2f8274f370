#include "app/Program.h"

// The program's entry. It runs from its data folder (PATH_DATA is ".").
int main(int argc, char** argv)
{
    CProgram program;
    return program.Run(argc, argv);
}
