// Vellowick Library: the program entry.

#include "Registration.h"
#include "shell/LIMain.h"

int main(int argc, char **argv)
{
    vl::registerAllClasses();
    return vl::shellMain(argc, argv);
}
