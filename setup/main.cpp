#include "platform/posix/host_main.h"
#include "setup/run_setup.h"

int main(int argc, char** argv) { return tkz::host_main(argc, argv, 255, &tkz::run_tkzsetup); }
