#include "programs/rx5k/app/Rx5kApplication.h"

int main(int argc, char** argv)
{
    return Rx5kMain(argc, argv);
}
