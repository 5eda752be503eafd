#include "platform/posix/host_main.h"
#include "setup/tkzsetup.h"

int main(int argc, char** argv) { return tkz::host_main(argc, argv, 255, &tkz::run_tkzsetup); }
