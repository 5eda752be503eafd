#include "platform/posix/host_main.h"
#include "tkz98/tkz98.h"

int main(int argc, char** argv) { return tkz::host_main(argc, argv, 2, &tkz::run_tkz98); }
