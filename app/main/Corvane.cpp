// Corvane's entry point; the command line is not read.
#include "app/CorvaneProgram.h"

int main(int argc, char** argv)
{
    return CorvaneMain(argc, argv);
}
