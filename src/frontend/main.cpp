/*
 * Passes the arguments, as host_arguments returns them, to ovra_main, which never returns.
 */
#include "frontend/entry.h"
#include "host/host_exit.h"

int main(int argc, char** argv) { ovra_main(argc, host_arguments(argc, argv)); }
